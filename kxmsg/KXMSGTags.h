// The tag dictionary (MAPI property names) and the TNEF attribute map.
#pragma once

#include <cstdint>

namespace kx {

struct TKXMSGTag {
  uint32_t Tag;
  const char* Name;         // "SUBJECT", "DISPLAY_NAME_W", ...
  const char* Description;  // "Subject", "Display Name (Unicode)", ...
};

inline constexpr int kKXMSGTagCount = 717;
extern const TKXMSGTag KXMSGTags[kKXMSGTagCount];

// The first dictionary row with that tag, or nullptr.
const TKXMSGTag* FindTagInfo(uint32_t tag);

struct TTnefAttributeMapping {
  uint32_t Attribute;  // as stored; only the low 16 bits take part in a lookup
  uint32_t Tag;
};

inline constexpr int kTnefAttributeMapCount = 32;
extern const TTnefAttributeMapping TnefAttributeMap[kTnefAttributeMapCount];

}  // namespace kx
