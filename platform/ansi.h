// The library's 8-bit text encoding ("ANSI" text) and the platform's code-page conversions.
//
// The library's own 8-bit text (8-bit accessor results, file names, text a reader decodes
// into 8-bit values) is in one process-wide code page: UTF-8 by default, so that no
// character is lost; callers who want a Windows code page set one. 8-bit string values as
// stored in a message file are in that message's own code page instead, which the
// property lists know (kxmsg); FallbackCodePage is the guess for files that name none.
//
// Single-byte code pages convert through 256-entry tables; for 1252 the five bytes Windows
// leaves unassigned map to the C1 controls of the same value, so every byte string
// survives widen-then-narrow unchanged. UTF-8 has its own converter, which also carries
// unpaired surrogates through (as three-byte sequences), so every UTF-16 text survives
// narrow-then-widen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

inline constexpr uint32_t kCodePageUtf8 = 65001;
inline constexpr uint32_t kDefaultAnsiCodePage = kCodePageUtf8;
// What a Windows writer most likely used when a message names no code page.
inline constexpr uint32_t kDefaultFallbackCodePage = 1252;

// The library's 8-bit text encoding (default UTF-8).
uint32_t SystemAnsiCodePage();
// Changes it for the whole process; returns false (and keeps the old one) when the code
// page cannot be converted here or cannot hold 8-bit text (UTF-16, UTF-32).
bool SetSystemAnsiCodePage(uint32_t code_page);

// The code page taken for the 8-bit values of a message that names none (default 1252).
uint32_t FallbackCodePage();
// Changes it for the whole process; false (the old one kept) as for SetSystemAnsiCodePage.
bool SetFallbackCodePage(uint32_t code_page);

// True when 8-bit text in this code page converts here (a single-byte table, UTF-8 or an
// iconv converter) and the page is one of 8-bit units (not UTF-16 or UTF-32).
bool IsConvertibleCodePage(uint32_t code_page);

// Bytes of any convertible code page to UTF-16, every byte kept (zero bytes become
// U+0000). A code page that is not convertible is read as the fallback code page.
std::u16string WidenCodePage(std::string_view bytes, uint32_t code_page);

// ANSI bytes to UTF-16, every byte kept (zero bytes become U+0000).
std::u16string WidenAnsi(std::string_view bytes);
// UTF-16 to ANSI bytes; a character the code page lacks becomes '?'.
std::string NarrowAnsi(std::u16string_view text);

// True when every byte is below 0x80: text that reads the same in every 8-bit code page.
bool IsAscii(std::string_view bytes);

// True when the bytes are UTF-8 as the library's 8-bit text holds it: standard UTF-8,
// where a surrogate may also stand on its own as a three-byte sequence.
bool IsAnsiUtf8(std::string_view bytes);
// Such bytes widened as WidenCodePage(bytes, kCodePageUtf8) widens them, checked in the same
// pass; false (and `text` unspecified) when IsAnsiUtf8 would be false.
bool TryWidenAnsiUtf8(std::string_view bytes, std::u16string& text);

// Bytes carried in UTF-16 units, one unit per byte (U+0000..U+00FF), and back (the low
// byte of each unit). The charset conversions take encoded bytes in this form.
std::u16string BytesToUnits(std::string_view bytes);
std::string UnitsToBytes(std::u16string_view units);

// Bytes of any code page to UTF-16, up to the first zero byte. Empty when the code page
// is not known here.
std::u16string CodePageToWide(std::string_view bytes, uint16_t code_page);
// UTF-16 to bytes of any code page, up to the first U+0000. Unmappable characters become
// the code page's default character ('?'). Empty when the code page is not known here.
std::string WideToCodePage(std::u16string_view text, uint16_t code_page);

// The iconv name that implements a Windows code page, or nullptr when there is none.
const char* IconvNameOfCodePage(uint32_t code_page);

// UTF-16 to standard UTF-8 (unpaired surrogates become U+FFFD). For output to people and
// tools (the CLI, JSON); the library's own MIME codec is EncodeUtf8Text in codepage/.
std::string Utf16ToUtf8(std::u16string_view text);
// How a UTF-8 decoding went: well-formed multi-byte sequences and broken pieces.
struct Utf8Counts {
  size_t good = 0;
  size_t bad = 0;
};
// Standard UTF-8 to UTF-16 (invalid sequences become U+FFFD, one for each maximal bad
// piece); with `counts`, also counts the sequences.
std::u16string Utf8ToUtf16(std::string_view text, Utf8Counts* counts = nullptr);

}  // namespace kx
