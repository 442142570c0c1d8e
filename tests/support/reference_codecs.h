// Quoted-printable and base64 decoding as their rules read, one character or one group at
// a time: slow and obviously right. Tests and the codec fuzz target compare the real
// decoders against them. Header only, so the fuzz target needs no test library.
#pragma once

#include <string>
#include <string_view>

namespace kx::test {

// Quoted-printable decoding one character at a time, as the rules read.
inline std::string ReferenceDecodeQuoted(std::string text, bool underscores) {
  size_t keep = text.size();
  while (keep > 0 && std::string_view(" \t\r\n").find(text[keep - 1]) != std::string::npos) {
    --keep;
  }
  std::string tail;
  for (size_t i = keep; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') tail += text[i];
  }
  text = text.substr(0, keep) + tail;
  const auto is_break = [&](size_t i) {
    return i < text.size() && (text[i] == '\r' || text[i] == '\n');
  };
  const auto hex = [&](size_t i) {
    if (i >= text.size()) return -1;
    const char c = text[i];
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '=') {
      out += (underscores && text[i] == '_') ? ' ' : text[i];
      ++i;
      continue;
    }
    ++i;
    if (i == text.size()) break;
    if (hex(i) < 0) {
      for (int k = 0; k < 2 && is_break(i); ++k) ++i;
      continue;
    }
    int value = hex(i++);
    if (hex(i) >= 0) value = value * 16 + hex(i++);
    out += static_cast<char>(value);
    if (value == ' ' && is_break(i)) {
      out += "\r\n";
      for (int k = 0; k < 2 && is_break(i); ++k) ++i;
    }
  }
  return out;
}

// Base64 decoding group by group, as the rules read.
inline std::string ReferenceDecodeBase64(const std::string& input) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (const char c : input) {
    if (c != '\r' && c != '\n') text += c;
  }
  const auto value = [](char c) {
    if (c == '=') return 0;
    const size_t at = kAlphabet.find(c);
    return at == std::string::npos ? 99 : static_cast<int>(at);
  };
  std::string out;
  for (size_t i = 0; i + 4 <= text.size(); i += 4) {
    if (text[i] == '=') continue;
    const int a = value(text[i]), b = value(text[i + 1]), c = value(text[i + 2]),
              d = value(text[i + 3]);
    out += static_cast<char>((a << 2) | (b >> 4));
    if (text[i + 2] == '=') continue;
    out += static_cast<char>((b << 4) | (c >> 2));
    if (text[i + 3] == '=') continue;
    out += static_cast<char>((c << 6) | d);
  }
  return out;
}

}  // namespace kx::test
