#include "codepage/rtf_tokenizer.h"

#include <algorithm>
#include <cstdint>

namespace kx {

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Characters that end a run of text.
constexpr bool IsTextStop(unsigned char c) {
  return c == '\\' || c == '{' || c == '}' || c == '\r' || c == '\n';
}

struct StopTable {
  bool stop[256] = {};
  constexpr StopTable() {
    for (int c = 0; c < 256; ++c) stop[c] = IsTextStop(static_cast<unsigned char>(c));
  }
};
constexpr StopTable kStops;

}  // namespace

RtfToken RtfTokenizer::Next() {
  RtfToken token;
  for (;;) {
    if (ReadOne(token)) return token;
  }
}

bool RtfTokenizer::ReadOne(RtfToken& token) {
  const size_t size = rtf_.size();
  const char* data = rtf_.data();
  // Line ends are not text in RTF; skip them between tokens.
  while (pos_ < size && (data[pos_] == '\r' || data[pos_] == '\n')) ++pos_;
  if (pos_ >= size) return true;

  const char c = data[pos_];
  if (c == '{') {
    ++pos_;
    token.kind = RtfTokenKind::kGroupOpen;
    return true;
  }
  if (c == '}') {
    ++pos_;
    token.kind = RtfTokenKind::kGroupClose;
    return true;
  }
  if (c != '\\') {
    const size_t start = pos_;
    while (pos_ < size && !kStops.stop[static_cast<unsigned char>(data[pos_])]) ++pos_;
    token.kind = RtfTokenKind::kText;
    token.text = rtf_.substr(start, pos_ - start);
    return true;
  }

  // A backslash: control word, control symbol or hex byte.
  ++pos_;
  if (pos_ >= size) {
    // A lone backslash at the very end: nothing to say.
    return true;
  }
  const char d = data[pos_];
  if (!IsLetter(d)) {
    ++pos_;
    if (d == '\'') {
      const int high = pos_ < size ? HexValue(data[pos_]) : -1;
      const int low = pos_ + 1 < size ? HexValue(data[pos_ + 1]) : -1;
      if (high >= 0 && low >= 0) {
        pos_ += 2;
        token.kind = RtfTokenKind::kHexByte;
        token.byte = static_cast<uint8_t>(high * 16 + low);
        return true;
      }
      // A broken escape: the backslash and quote are dropped, what follows is read anew.
      return false;
    }
    if (d == '\r' || d == '\n') {
      // "\" before a line end is an old spelling of \par.
      token.kind = RtfTokenKind::kControlWord;
      token.word = "par";
      return true;
    }
    token.kind = RtfTokenKind::kControlSymbol;
    token.symbol = d;
    return true;
  }

  const size_t start = pos_;
  while (pos_ < size && IsLetter(data[pos_])) ++pos_;
  token.kind = RtfTokenKind::kControlWord;
  token.word = rtf_.substr(start, std::min(pos_ - start, kRtfMaxWordLength));

  bool negative = false;
  if (pos_ + 1 < size && data[pos_] == '-' && IsDigit(data[pos_ + 1])) {
    negative = true;
    ++pos_;
  }
  if (pos_ < size && IsDigit(data[pos_])) {
    int64_t value = 0;
    while (pos_ < size && IsDigit(data[pos_])) {
      if (value < int64_t{1} << 32) value = value * 10 + (data[pos_] - '0');
      ++pos_;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    token.has_parameter = true;
    token.parameter = static_cast<int32_t>(value);
  }
  // One blank ends a control word and belongs to it.
  if (pos_ < size && data[pos_] == ' ') ++pos_;

  if (token.word == "bin") {
    // Binary data follows: its length is the parameter, cut to what the input holds.
    const size_t want =
        token.has_parameter && token.parameter > 0 ? static_cast<size_t>(token.parameter) : 0;
    const size_t take = std::min(want, size - pos_);
    token.kind = RtfTokenKind::kBinary;
    token.text = rtf_.substr(pos_, take);
    pos_ += take;
  }
  return true;
}

}  // namespace kx
