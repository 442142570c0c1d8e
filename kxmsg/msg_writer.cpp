#include "kxmsg/msg_writer.h"

#include "platform/exception.h"

namespace kx {

void TMSGProperties::SaveToMsg(const std::string&, bool) const {
  throw Exception("The MSG writer is not built yet");
}

void TMSGProperties::SaveToMsgStream(TStream&, bool) const {
  throw Exception("The MSG writer is not built yet");
}

}  // namespace kx
