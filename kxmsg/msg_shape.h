// Giving any property tree the shape of a tree read from an .msg file, so that the MSG
// writer can write it node for node: a top-level property stream, recipient and attachment
// storages named and numbered as Outlook names them, and the standard MAPI properties that
// other readers look for.
#pragma once

#include <memory>

#include "kxmsg/message.h"
#include "kxmsg/property.h"

namespace kx {

// True when `list` already has the shape of a message read from an .msg file: one of its
// items is a top-level (or embedded-message) property-stream container.
bool HasMsgShape(const TMSGProperties& list);

// A new tree in .msg shape that holds what `source` holds (a tree read from .eml or TNEF,
// or built by a caller), with the standard properties added where it lacks them.
std::unique_ptr<TKXMessage> ShapeForMsg(const TMSGProperties& source);

}  // namespace kx
