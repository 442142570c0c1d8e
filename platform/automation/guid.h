// GUIDs as the automation world writes them: "{D7936411-8E90-4B1E-A296-871BD2B96C0F}".
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx::ole {

struct GUID {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};

  auto operator<=>(const GUID&) const = default;
  bool IsNull() const { return *this == GUID{}; }
};

using IID = GUID;
using CLSID = GUID;

// "{8-4-4-4-12}" with or without the braces, hex digits of either case; nothing else
// (no spaces, no other separators).
std::optional<GUID> ParseGuid(std::string_view text);
std::optional<GUID> ParseGuid(std::u16string_view text);
namespace detail {
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Reads `count` hex digits at `pos`; -1 in `ok` on a bad digit.
constexpr uint32_t HexField(std::string_view text, size_t pos, size_t count, bool& ok) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    const int digit = HexDigit(text[pos + i]);
    if (digit < 0) ok = false;
    value = value * 16 + static_cast<uint32_t>(digit < 0 ? 0 : digit);
  }
  return value;
}
constexpr std::optional<GUID> ParseGuidText(std::string_view text) {
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, 36);
  }
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
      text[23] != '-')
    return std::nullopt;
  bool ok = true;
  GUID guid;
  guid.data1 = HexField(text, 0, 8, ok);
  guid.data2 = static_cast<uint16_t>(HexField(text, 9, 4, ok));
  guid.data3 = static_cast<uint16_t>(HexField(text, 14, 4, ok));
  guid.data4[0] = static_cast<uint8_t>(HexField(text, 19, 2, ok));
  guid.data4[1] = static_cast<uint8_t>(HexField(text, 21, 2, ok));
  for (size_t i = 0; i < 6; ++i)
    guid.data4[2 + i] = static_cast<uint8_t>(HexField(text, 24 + 2 * i, 2, ok));
  if (!ok) return std::nullopt;
  return guid;
}
}  // namespace detail

// A GUID written in the source: "{...}" parsed at compile time, so a malformed literal
// does not compile instead of passing as the null GUID.
consteval GUID GuidLiteral(std::string_view text) {
  const std::optional<GUID> guid = detail::ParseGuidText(text);
  if (!guid) throw "malformed GUID literal";
  return *guid;
}
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex.
std::string FormatGuid(const GUID& guid);

struct GuidHash {
  size_t operator()(const GUID& guid) const noexcept;
};

}  // namespace kx::ole
