#include "kxmsg/reports.h"

#include "platform/exception.h"

namespace kx {

namespace {
[[noreturn]] void NotYet() { throw Exception("The reports are not built yet"); }
}  // namespace

void TMSGProperties::WriteText(TStream*, bool) const { NotYet(); }
void TMSGProperties::SaveToText(const std::string&, bool) const { NotYet(); }
void TMSGProperties::WriteHTML(TStream*, bool) const { NotYet(); }
void TMSGProperties::SaveToHTML(const std::string&, bool) const { NotYet(); }
void TMSGProperties::WriteXML(TStream*, bool) const { NotYet(); }
void TMSGProperties::SaveToXML(const std::string&, bool) const { NotYet(); }

}  // namespace kx
