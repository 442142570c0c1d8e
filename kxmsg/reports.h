// The text, HTML and XML reports of a message: TMSGProperties::WriteText, WriteHTML and
// WriteXML (and their SaveTo* file forms).
#pragma once

#include "kxmsg/property.h"

namespace kx {}  // namespace kx
