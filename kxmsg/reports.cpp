// The file forms of the reports: each creates (or empties) the named file and writes the
// report into it; the file is closed whatever happens.
#include "kxmsg/reports.h"

#include "platform/stream.h"

namespace kx {

void TMSGProperties::SaveToText(const std::string& file_name, bool save_all_properties) const {
  TFileStream file(file_name, FileMode::kCreate);
  WriteText(&file, save_all_properties);
}

void TMSGProperties::SaveToHTML(const std::string& file_name, bool save_all_properties) const {
  TFileStream file(file_name, FileMode::kCreate);
  WriteHTML(&file, save_all_properties);
}

void TMSGProperties::SaveToXML(const std::string& file_name, bool save_all_properties) const {
  TFileStream file(file_name, FileMode::kCreate);
  WriteXML(&file, save_all_properties);
}

}  // namespace kx
