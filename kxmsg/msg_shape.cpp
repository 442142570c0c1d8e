#include "kxmsg/msg_shape.h"

namespace kx {

bool HasMsgShape(const TMSGProperties& list) {
  for (const auto& item : list) {
    if (dynamic_cast<const TMSGPropertyTopLevel*>(item.get()) != nullptr ||
        dynamic_cast<const TMSGPropertyEmbeddedMessage*>(item.get()) != nullptr) {
      return true;
    }
  }
  return false;
}

std::unique_ptr<TKXMessage> ShapeForMsg(const TMSGProperties& source) {
  auto message = std::make_unique<TKXMessage>();
  message->SetProperties(source);
  return message;
}

}  // namespace kx
