/*
 * Draws one status line on stderr and redraws it in place. Update writes the line and sets shown_;
 * Clear erases it only when shown_ is set, so extra calls cost nothing. There is no lock, so one
 * thread must own the object.
 */
#include "cli/runner.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace kx::cli {

namespace {

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool WantProgress(size_t file_count) { return file_count > 8 && ::isatty(STDERR_FILENO) == 1; }

Progress::Progress(size_t total, bool enabled) : total_(total), enabled_(enabled) {}

Progress::~Progress() { Clear(); }

void Progress::Update(size_t done, const std::string& current) {
  if (!enabled_) return;
  const long long now = NowMs();
  // Redraws at most every 100 ms: after one at 1000, 1050 is skipped. The last file is exempt.
  if (done < total_ && now - last_update_ms_ < 100) return;
  last_update_ms_ = now;
  // Only the tail of a long path fits on a line.
  std::string shown = current;
  if (shown.size() > 60) shown = "..." + shown.substr(shown.size() - 57);
  // A file name must not steer the terminal.
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  std::fprintf(stderr, "\r\x1B[K[%zu/%zu] %s", done, total_, shown.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void Progress::Clear() {
  if (!shown_) return;
  std::fputs("\r\x1B[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace kx::cli
