// lodrix show: the well-known fields of each message.
#include "cli/commands.h"
#include "cli/loading.h"
#include "cli/per_file.h"
#include "cli/summary.h"

namespace kx::cli {

// Builds the report from a loaded tree or from a load error: a null `root` means the load failed
// and `load_error` says why. `warnings` may be null as well and then counts as an empty list.
FileReport ShowReport(const std::string& path, const char* format, const std::string& load_error,
                      const TMSGProperties* root, bool json, const LoadWarnings* warnings,
                      bool list_warnings) {
  static const LoadWarnings kNone;
  if (warnings == nullptr) warnings = &kNone;
  FileReport report;
  std::string error = load_error;
  if (root != nullptr) {
    try {
      const MessageSummary summary = Summarize(*root);
      if (json) {
        Json record = ShowJson(path, format, summary);
        // ShowJson is not given the warnings, so they are added to its record here.
        record["warnings"] = WarningsJson(*warnings);
        report.out = JsonLine(record);
      } else {
        report.out = ShowText(path, format, summary) + WarningsText(*warnings, list_warnings);
      }
      return report;
    } catch (...) {
      // A field that cannot be read (a date that is no number, ...) fails this file only.
      error = CurrentExceptionText();
    }
  }
  // Reached with a null root or after an exception above; `error` holds the load's text or the
  // exception's. In the text form `out` stays empty.
  report.ok = false;
  report.error = error;
  if (json) report.out = JsonLine(ShowJsonFailure(path, format, error));
  return report;
}

int RunShow(const CommonOptions& options) {
  const std::optional<MessageFormat> forced = ForcedFormat(options);
  return ReportEachFile(
      options,
      [&](const InputFile& input) {
        // Must outlive the ShowReport call, which gets pointers obtained through its reader.
        const LoadedFile loaded = LoadInput(input, forced);
        return ShowReport(input.path, FormatNameOrNull(loaded.format), loaded.error,
                          loaded.ok() ? &loaded.reader->Properties() : nullptr, options.json,
                          loaded.ok() ? &loaded.reader->Warnings() : nullptr, options.warnings);
      },
      options.json ? "" : "\n");
}

}  // namespace kx::cli
