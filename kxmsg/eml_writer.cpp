#include "kxmsg/eml_writer.h"

#include "platform/exception.h"

namespace kx {

void TMSGProperties::WriteEML(TStream*) const { throw Exception("The EML writer is not built yet"); }
void TMSGProperties::SaveToEML(const std::string&) const {
  throw Exception("The EML writer is not built yet");
}

}  // namespace kx
