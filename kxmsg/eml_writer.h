// The EML writer: a property tree written as an Internet message (MIME), and the generator
// banner that the reports share. TMSGProperties::WriteEML and SaveToEML are the entry
// points.
#pragma once

#include "kxmsg/property.h"

namespace kx {}  // namespace kx
