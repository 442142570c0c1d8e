/*
 * Turns a callback for one file into a whole command run. RunOrdered calls it, possibly on several
 * threads at once, and hands each report to the calling thread. The flags and the progress line
 * are touched only there, so they need no lock. A failed file changes the exit code but does not
 * stop the rest.
 */
#include "cli/per_file.h"

#include <cstdio>

#include "cli/runner.h"

namespace kx::cli {

std::optional<MessageFormat> ForcedFormat(const CommonOptions& options) {
  if (options.format.empty()) return std::nullopt;
  return ParseFormatName(options.format);
}

void WriteOut(const std::string& text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
}

int ReportEachFile(const CommonOptions& options,
                   const std::function<FileReport(const InputFile&)>& work,
                   const std::string& separator) {
  const std::vector<InputFile> inputs = ExpandInputs(options.paths, options.recursive);
  Progress progress(inputs.size(), WantProgress(inputs.size()));
  bool failed = false;
  bool written = false;
  RunOrdered<FileReport>(
      inputs.size(), options.jobs, [&](size_t i) { return work(inputs[i]); },
      [&](size_t i, FileReport& report) {
        progress.Clear();
        if (!report.out.empty()) {
          if (written) WriteOut(separator);
          WriteOut(report.out);
          written = true;
        }
        if (!report.ok) {
          // stderr is unbuffered, so the output of earlier files is flushed first to keep both in
          // order on a terminal.
          std::fflush(stdout);
          ReportFailure(inputs[i].path, report.error);
          failed = true;
        }
        progress.Update(i + 1, inputs[i].path);
      });
  progress.Clear();
  std::fflush(stdout);
  return failed ? kExitFailure : kExitOk;
}

}  // namespace kx::cli
