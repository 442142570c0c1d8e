// The writing members of TMSGProperties, kept for their callers: each is one line into the
// output-format registry (kxmsg/output_format.h), which new code calls directly.
#include "kxmsg/KXMSGCnst.h"
#include "kxmsg/output_format.h"
#include "platform/exception.h"
#include "platform/stream.h"

namespace kx {

namespace {

TStream& Defined(TStream* stream) {
  if (stream == nullptr) throw Exception(kMsgStreamNotDefined);
  return *stream;
}

// The file forms of the .eml file and the reports create (or empty) the file and write into
// it: what was written before an error stays, and a name that is a link or a device is
// written through. WriteFile is the form that never leaves a partial file.
void SaveInPlace(const TMSGProperties& tree, OutputFormat format, const std::string& file_name,
                 const WriteOptions& options) {
  TFileStream file(file_name, FileMode::kCreate);
  Write(tree, format, file, options);
}

}  // namespace

void TMSGProperties::SaveToMsg(const std::string& file_name, bool save_all_properties,
                               RtfStreamForm rtf_form) const {
  WriteFile(*this, OutputFormat::kMsg, file_name,
            {.reduced = !save_all_properties, .rtf_form = rtf_form});
}

void TMSGProperties::SaveToMsgStream(TStream& stream, bool save_all_properties,
                                     RtfStreamForm rtf_form) const {
  Write(*this, OutputFormat::kMsg, stream, {.reduced = !save_all_properties, .rtf_form = rtf_form});
}

void TMSGProperties::WriteEML(TStream* stream) const {
  Write(*this, OutputFormat::kEml, Defined(stream));
}

void TMSGProperties::SaveToEML(const std::string& file_name) const {
  SaveInPlace(*this, OutputFormat::kEml, file_name, {});
}

void TMSGProperties::WriteText(TStream* stream, bool save_all_properties) const {
  Write(*this, OutputFormat::kText, Defined(stream), {.all_properties = save_all_properties});
}

void TMSGProperties::SaveToText(const std::string& file_name, bool save_all_properties) const {
  SaveInPlace(*this, OutputFormat::kText, file_name, {.all_properties = save_all_properties});
}

void TMSGProperties::WriteHTML(TStream* stream, bool save_all_properties) const {
  Write(*this, OutputFormat::kHtml, Defined(stream), {.all_properties = save_all_properties});
}

void TMSGProperties::SaveToHTML(const std::string& file_name, bool save_all_properties) const {
  SaveInPlace(*this, OutputFormat::kHtml, file_name, {.all_properties = save_all_properties});
}

void TMSGProperties::WriteXML(TStream* stream, bool save_all_properties) const {
  Write(*this, OutputFormat::kXml, Defined(stream), {.all_properties = save_all_properties});
}

void TMSGProperties::SaveToXML(const std::string& file_name, bool save_all_properties) const {
  SaveInPlace(*this, OutputFormat::kXml, file_name, {.all_properties = save_all_properties});
}

}  // namespace kx
