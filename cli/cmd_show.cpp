// lodrix show: the well-known fields of each message.
#include "cli/commands.h"
#include "cli/loading.h"
#include "cli/per_file.h"
#include "cli/summary.h"

namespace kx::cli {

int RunShow(const CommonOptions& options) {
  const std::optional<MessageFormat> forced = ForcedFormat(options);
  return ReportEachFile(
      options,
      [&](const InputFile& input) {
        FileReport report;
        LoadedFile loaded = LoadInput(input, forced);
        const char* format = FormatName(loaded.format);
        if (loaded.ok()) {
          try {
            const MessageSummary summary = Summarize(loaded.reader->Properties());
            report.out = options.json ? JsonLine(ShowJson(input.path, format, summary))
                                      : ShowText(input.path, format, summary);
            return report;
          } catch (...) {
            loaded.error = CurrentExceptionText();
          }
        }
        report.ok = false;
        report.error = loaded.error;
        if (options.json) report.out = JsonLine(ShowJsonFailure(input.path, format, loaded.error));
        return report;
      },
      options.json ? "" : "\n");
}

}  // namespace kx::cli
