// lodrix bench: load throughput per format, everything in memory, in-process.
#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/commands.h"
#include "cli/load_touch.h"
#include "cli/loading.h"
#include "cli/per_file.h"
#include "cli/summary.h"
#include "platform/stream.h"

namespace kx::cli {

namespace {

struct BenchFile {
  std::string path;
  MessageFormat format;
  std::string bytes;
};

// Untimed passes each reading thread makes over the files before the clock starts. A
// reader's first passes grow the heap to what one load after another needs: on a
// 2-vCPU virtual machine the second pass over the .msg corpus still faulted in 1,200 fresh
// pages (12 of its 29 ms; the third pass took 16 ms and faulted none), while running the
// same instructions. A batch of many files pays that once, early on; the figure is the
// speed after it.
constexpr int kSettlingPasses = 2;

// Runs `repeat` passes over the files on `jobs` threads (the calling one among them), each
// thread with its own reader; returns the seconds taken. Each thread first makes the
// settling passes with its reader, and the clock starts when all are done: a new thread
// starts with an empty malloc arena and empty caches of its own, and faulting those in is
// no part of the readers' speed (it made -j 2 look slower than -j 1 over a few passes of
// small files).
double TimePasses(const std::vector<const BenchFile*>& files, MessageFormat format, int repeat,
                  int jobs, std::atomic<size_t>& sink) {
  const size_t tasks = files.size() * static_cast<size_t>(repeat);
  std::atomic<size_t> next{0};
  auto load = [&](TKXMessage& reader, const BenchFile& file) -> size_t {
    try {
      return LoadAndTouch(reader, file.bytes);
    } catch (...) {
      // The first pass already reported and dropped the files that fail.
      return 0;
    }
  };
  auto settle = [&](TKXMessage& reader) {
    size_t touched = 0;
    for (int pass = 0; pass < kSettlingPasses; ++pass) {
      for (const BenchFile* file : files) touched += load(reader, *file);
    }
    sink += touched;
  };
  auto run = [&](TKXMessage& reader) {
    size_t touched = 0;
    for (size_t task = next++; task < tasks; task = next++) {
      touched += load(reader, *files[task % files.size()]);
    }
    sink += touched;
  };
  if (jobs <= 1) {
    std::unique_ptr<TKXMessage> reader = MakeReader(format);
    settle(*reader);
    const auto start = std::chrono::steady_clock::now();
    run(*reader);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // The calling thread reads too and keeps the clock: it starts it once every reader has
  // settled, which lets the others go, and stops it when the last one is done. Those
  // waits spin (yielding) rather than sleep: waking a thread took 30 to 80 us on the
  // virtual machine, several per cent of the 2 ms that five passes over the TNEF corpus
  // take on two threads. (Started after a sleeping release instead, the clock once missed
  // such a run and showed terabytes a second.)
  std::barrier settled(jobs);
  std::atomic<bool> go{false};
  std::atomic<int> running{jobs};
  auto wait_until = [](auto&& done) {
    while (!done()) std::this_thread::yield();
  };
  auto reading = [&](bool keeps_clock) {
    std::unique_ptr<TKXMessage> reader = MakeReader(format);
    settle(*reader);
    settled.arrive_and_wait();
    std::chrono::steady_clock::time_point start;
    if (keeps_clock) {
      start = std::chrono::steady_clock::now();
      go.store(true, std::memory_order_release);
    } else {
      wait_until([&] { return go.load(std::memory_order_acquire); });
    }
    run(*reader);
    running.fetch_sub(1, std::memory_order_acq_rel);
    if (!keeps_clock) return 0.0;
    wait_until([&] { return running.load(std::memory_order_acquire) == 0; });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<std::thread> threads;
  for (int t = 1; t < jobs; ++t) threads.emplace_back([&] { reading(false); });
  const double seconds = reading(true);
  for (std::thread& thread : threads) thread.join();
  return seconds;
}

}  // namespace

int RunBench(const CommonOptions& options, const BenchOptions& bench) {
  const std::optional<MessageFormat> forced = ForcedFormat(options);
  bool failed = false;

  // Every file into memory first: the benchmark measures the readers, not the disk.
  std::vector<BenchFile> files;
  for (const InputFile& input : ExpandInputs(options.paths, true)) {
    if (!input.error.empty()) {
      ReportFailure(input.path, input.error);
      failed = true;
      continue;
    }
    try {
      std::string bytes = ReadWholeFile(input.path);
      const FormatDetection detected = forced ? FormatDetection(*forced) : DetectFormat(bytes);
      if (!detected.IsMessage()) {
        ReportFailure(input.path, detected.ErrorText(input.path));
        failed = true;
        continue;
      }
      files.push_back({input.path, detected.Format(), std::move(bytes)});
    } catch (...) {
      ReportFailure(input.path, CurrentExceptionText());
      failed = true;
    }
  }

  // The first pass, which finds the files that do not load.
  std::atomic<size_t> sink{0};
  std::vector<const BenchFile*> by_format[3];
  for (const BenchFile& file : files) {
    try {
      std::unique_ptr<TKXMessage> reader = MakeReader(file.format);
      sink += LoadAndTouch(*reader, file.bytes);
      by_format[static_cast<int>(file.format)].push_back(&file);
    } catch (...) {
      ReportFailure(file.path, CurrentExceptionText());
      failed = true;
    }
  }

  for (MessageFormat format : {MessageFormat::kMsg, MessageFormat::kTnef, MessageFormat::kEml}) {
    std::vector<const BenchFile*>& group = by_format[static_cast<int>(format)];
    if (group.empty()) continue;
    // Largest first: threads take the next file as they finish one, and a pass that ended
    // on a large file would leave one thread reading it alone (in the TNEF corpus one file
    // is a third of the bytes). Every job count reads in this order.
    std::stable_sort(group.begin(), group.end(), [](const BenchFile* a, const BenchFile* b) {
      return a->bytes.size() > b->bytes.size();
    });
    size_t bytes = 0;
    for (const BenchFile* file : group) bytes += file->bytes.size();
    const double seconds = TimePasses(group, format, bench.repeat, options.jobs, sink);
    const double loads = static_cast<double>(group.size()) * bench.repeat;
    const double safe_seconds = seconds > 0 ? seconds : 1e-9;
    const double mb_per_s = static_cast<double>(bytes) * bench.repeat / safe_seconds / 1e6;
    const double files_per_s = loads / safe_seconds;
    if (options.json) {
      WriteOut(JsonLine(Json{{"format", FormatName(format)},
                             {"files", group.size()},
                             {"bytes", bytes},
                             {"repeat", bench.repeat},
                             {"seconds", seconds},
                             {"MB_per_s", mb_per_s},
                             {"files_per_s", files_per_s}}));
    } else {
      char line[256];
      std::snprintf(line, sizeof line,
                    "format=%s files=%zu bytes=%zu seconds=%.3f MB_per_s=%.1f files_per_s=%.1f\n",
                    FormatName(format), group.size(), bytes, seconds, mb_per_s, files_per_s);
      WriteOut(line);
    }
  }
  std::fflush(stdout);
  return failed ? kExitFailure : kExitOk;
}

}  // namespace kx::cli
