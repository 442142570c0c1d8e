/*
 * Converts GUIDs to and from text and hashes them for unordered containers; both parsers end in
 * detail::ParseGuidText.
 */
#include "platform/automation/guid.h"

#include <cstdio>

namespace kx::ole {

std::optional<GUID> ParseGuid(std::string_view text) { return detail::ParseGuidText(text); }

std::optional<GUID> ParseGuid(std::u16string_view text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (char16_t unit : text) {
    // Must precede the narrowing cast: U+0141 would otherwise be cut to 0x41 and pass as the hex
    // digit A.
    if (unit > 0x7F) return std::nullopt;
    narrow.push_back(static_cast<char>(unit));
  }
  return ParseGuid(std::string_view(narrow));
}

std::string FormatGuid(const GUID& guid) {
  // The text takes 38 characters plus the terminator.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                guid.data1, guid.data2, guid.data3, guid.data4[0], guid.data4[1],
                guid.data4[2], guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6],
                guid.data4[7]);
  return text;
}

size_t GuidHash::operator()(const GUID& guid) const noexcept {
  uint64_t h = 1469598103934665603ull;
  // Multiplying after each XOR makes the order of the fields count.
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mix(guid.data1);
  mix(guid.data2);
  mix(guid.data3);
  for (uint8_t b : guid.data4) mix(b);
  return static_cast<size_t>(h);
}

}  // namespace kx::ole
