#include "cli/text.h"

#include <cstdio>

#include "platform/ansi.h"

namespace kx::cli {

std::string ToUtf8(std::u16string_view text) { return kx::Utf16ToUtf8(text); }

std::string AnsiToUtf8(std::string_view text) { return kx::Utf16ToUtf8(kx::WidenAnsi(text)); }

bool IsDisplayControl(char16_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

namespace {

bool NeedsEscape(char16_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
         IsDisplayControl(c);
}

void AppendEscape(std::string& out, char16_t c) {
  switch (c) {
    case u'\n':
      out += "\\n";
      return;
    case u'\r':
      out += "\\r";
      return;
    case u'\t':
      out += "\\t";
      return;
    case 0:
      out += "\\0";
      return;
    default:
      break;
  }
  char buffer[8];
  if (c < 0x80) {
    std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(c));
  } else {
    std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
  }
  out += buffer;
}

}  // namespace

std::string EscapeForLine(std::u16string_view text, size_t max_units, bool& cut) {
  cut = false;
  if (max_units > 0 && text.size() > max_units) {
    size_t end = max_units;
    // Keep a surrogate pair whole.
    if (text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;
    text = text.substr(0, end);
    cut = true;
  }
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!NeedsEscape(text[i])) continue;
    out += ToUtf8(text.substr(start, i - start));
    AppendEscape(out, text[i]);
    start = i + 1;
  }
  out += ToUtf8(text.substr(start));
  return out;
}

std::string EscapeForLine(std::u16string_view text) {
  bool cut = false;
  return EscapeForLine(text, 0, cut);
}

std::string HexBytes(std::string_view bytes, size_t max_bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (max_bytes > 0 && bytes.size() > max_bytes) bytes = bytes.substr(0, max_bytes);
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

bool LooksLikeText(std::string_view bytes) {
  size_t end = bytes.size();
  while (end > 0 && bytes[end - 1] == '\0') --end;
  for (size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
    if (c == 0x7F) return false;
  }
  return true;
}

}  // namespace kx::cli
