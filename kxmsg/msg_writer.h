// The MSG writer: a property tree written as an Outlook .msg compound file.
// TMSGProperties::SaveToMsg and SaveToMsgStream are the entry points.
#pragma once

#include "kxmsg/property.h"

namespace kx {}  // namespace kx
