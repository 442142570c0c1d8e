// lodrix body: one body of one message in UTF-8, as stored or, for a message without that
// body (or with --from-rtf), rendered from its RTF body. HTML is cleaned (nothing in it
// runs or loads from elsewhere) unless --raw asks for the sender's own.
#include <cstdio>

#include "cli/commands.h"
#include "cli/loading.h"
#include "cli/per_file.h"
#include "cli/text.h"
#include "html/html_cleaner.h"
#include "kxmsg/rtf_body.h"

namespace kx::cli {

int RunBody(const CommonOptions& options, const BodyOptions& body) {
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
    bool rendered = false;
    switch (body.kind) {
      case BodyKind::kText:
        if (!body.from_rtf) text = root.GetBody();
        if (text.empty()) {
          text = RenderedTextBody(root);
          rendered = true;
        }
        break;
      case BodyKind::kHtml:
        if (!body.from_rtf) text = root.GetHTMLBody();
        if (text.empty()) {
          text = RenderedHtmlBody(root);
          rendered = true;
        }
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
    if (rendered)
      std::fprintf(stderr, "lodrix: %s: %s (from the RTF body)\n", loaded.path.c_str(), name);
    if (body.kind == BodyKind::kHtml && !body.raw) {
      const html::CleanOptions clean{.allow_remote = body.allow_remote};
      WriteOut(html::CleanHtml(ToUtf8(text), clean));
    } else {
      WriteOut(ToUtf8(text));
    }
    std::fflush(stdout);
  } catch (...) {
    ReportFailure(loaded.path, CurrentExceptionText());
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace kx::cli
