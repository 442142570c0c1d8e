// lodrix body: one body of one message, as stored, in UTF-8.
#include <cstdio>

#include "cli/commands.h"
#include "cli/loading.h"
#include "cli/per_file.h"
#include "cli/text.h"

namespace kx::cli {

int RunBody(const CommonOptions& options, BodyKind kind) {
  const std::vector<InputFile> inputs = ExpandInputs(options.paths, false);
  if (inputs.size() != 1) {
    std::fprintf(stderr, "lodrix: body: exactly one file, please\n");
    return kExitUsage;
  }
  LoadedFile loaded = LoadInput(inputs.front(), ForcedFormat(options));
  if (!loaded.ok()) {
    ReportFailure(loaded.path, loaded.error);
    return kExitFailure;
  }
  try {
    const TMSGProperties& root = loaded.reader->Properties();
    std::u16string text;
    const char* name = "text";
    switch (kind) {
      case BodyKind::kText:
        text = root.GetBody();
        break;
      case BodyKind::kHtml:
        text = root.GetHTMLBody();
        name = "HTML";
        break;
      case BodyKind::kRtf:
        text = root.GetRTFBody();
        name = "RTF";
        break;
    }
    if (text.empty()) {
      // Not a failure: the file was read, it just has no such body.
      std::fprintf(stderr, "lodrix: %s: no %s body\n", loaded.path.c_str(), name);
      return kExitOk;
    }
    WriteOut(ToUtf8(text));
    std::fflush(stdout);
  } catch (...) {
    ReportFailure(loaded.path, CurrentExceptionText());
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace kx::cli
