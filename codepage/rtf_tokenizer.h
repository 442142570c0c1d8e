// The lexical layer of RTF: group braces, control words with their parameters, control
// symbols, "\'hh" bytes, "\binN" data and runs of plain text. It knows nothing of what the
// words mean; rtf_reader.h gives them their meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kx {

// Control words longer than this are cut here (the rest of the letters are dropped); the
// RTF grammar allows 32.
inline constexpr size_t kRtfMaxWordLength = 32;

enum class RtfTokenKind : uint8_t {
  kEnd,            // no more input
  kGroupOpen,      // "{"
  kGroupClose,     // "}"
  kControlWord,    // word, has_parameter, parameter
  kControlSymbol,  // symbol: the character after the backslash ("\~", "\{", "\*", ...)
  kHexByte,        // byte: the value of "\'hh"
  kBinary,         // text: the data of "\binN" (cut at the end of the input)
  kText,           // text: plain characters, never empty; CR and LF are not part of it
};

struct RtfToken {
  RtfTokenKind kind = RtfTokenKind::kEnd;
  bool has_parameter = false;
  char symbol = 0;
  uint8_t byte = 0;
  int32_t parameter = 0;  // clamped to the int32 range
  std::string_view word;  // kControlWord
  std::string_view text;  // kText, kBinary
};

class RtfTokenizer {
 public:
  explicit RtfTokenizer(std::string_view rtf) : rtf_(rtf) {}

  // The next token. Every call consumes at least one byte unless the input is used up,
  // so a loop over Next() ends after at most size() + 1 calls.
  RtfToken Next();

  size_t Position() const { return pos_; }

 private:
  // Reads one token into `token`; false when the bytes read made none (a broken "\'").
  bool ReadOne(RtfToken& token);

  std::string_view rtf_;
  size_t pos_ = 0;
};

}  // namespace kx
