// The registry of output formats. A new format is a writer in a file of its own, declared
// in output_writers.h, and one line of kFormats; the command, the automation server and
// the model's members find it from there.
#include "kxmsg/output_format.h"

#include <cstddef>
#include <string>

#include "kxmsg/output_writers.h"
#include "platform/exception.h"
#include "platform/staged_file.h"

namespace kx {

namespace {

// In the order of OutputFormat.
constexpr OutputFormatInfo kFormats[] = {
    {OutputFormat::kMsg, "msg", ".msg", "application/vnd.ms-outlook", "Outlook message file",
     WriteMsgFormat},
    {OutputFormat::kEml, "eml", ".eml", "message/rfc822", "Internet message (MIME)",
     WriteEmlFormat},
    {OutputFormat::kText, "txt", ".txt", "text/plain", "text report of the well-known fields",
     WriteTextReport},
    {OutputFormat::kHtml, "html", ".html", "text/html", "HTML report of the well-known fields",
     WriteHtmlReport},
    {OutputFormat::kXml, "xml", ".xml", "application/xml", "XML report of the well-known fields",
     WriteXmlReport},
};

constexpr bool InEnumOrder() {
  for (size_t i = 0; i < std::size(kFormats); ++i) {
    if (static_cast<size_t>(kFormats[i].format) != i) return false;
  }
  return true;
}
static_assert(InEnumOrder(), "kFormats lists the formats in the order of OutputFormat");

}  // namespace

std::span<const OutputFormatInfo> OutputFormats() { return kFormats; }

const OutputFormatInfo& OutputFormatInfoOf(OutputFormat format) {
  const auto index = static_cast<size_t>(format);
  if (index >= std::size(kFormats)) {
    throw Exception("Unknown output format " + std::to_string(static_cast<int>(format)));
  }
  return kFormats[index];
}

std::optional<OutputFormat> ParseOutputFormat(std::string_view name) {
  for (const OutputFormatInfo& info : kFormats) {
    if (info.name == name) return info.format;
  }
  return std::nullopt;
}

void Write(const TMSGProperties& tree, OutputFormat format, TStream& out,
           const WriteOptions& options) {
  OutputFormatInfoOf(format).write(tree, out, options);
}

void WriteFile(const TMSGProperties& tree, OutputFormat format, const std::string& path,
               const WriteOptions& options) {
  const OutputFormatInfo& info = OutputFormatInfoOf(format);
  TStagedFile file(path);
  info.write(tree, file, options);
  file.Commit();
}

}  // namespace kx
