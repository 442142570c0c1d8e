// The system ANSI code page and the platform's code-page conversions.
//
// 8-bit text inside the library is taken to be in one process-wide code page (default
// 1252). Widening and narrowing through it are table-driven for single-byte code pages;
// for 1252 the five bytes Windows leaves unassigned map to the C1 controls of the same
// value, so every byte string survives widen-then-narrow unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

inline constexpr uint32_t kDefaultAnsiCodePage = 1252;

// The current system ANSI code page.
uint32_t SystemAnsiCodePage();
// Changes it for the whole process; returns false (and keeps the old one) when the code
// page cannot be converted here.
bool SetSystemAnsiCodePage(uint32_t code_page);

// ANSI bytes to UTF-16, every byte kept (zero bytes become U+0000).
std::u16string WidenAnsi(std::string_view bytes);
// UTF-16 to ANSI bytes; a character the code page lacks becomes '?'.
std::string NarrowAnsi(std::u16string_view text);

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
// Standard UTF-8 to UTF-16 (invalid sequences become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace kx
