// Text helpers for output: UTF-8 from the library's UTF-16 and ANSI strings, escaping for
// terminals, hex dumps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kx::cli {

// UTF-16 (the accessors' results) to UTF-8; unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);
// The library's 8-bit text (file names, charsets) to UTF-8.
std::string AnsiToUtf8(std::string_view text);

// True for the invisible characters that change how the text around them is shown: the
// bidirectional marks, embeddings, overrides and isolates (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069) and the byte-order mark. "invoice\u202Efdp.exe" shows as
// "invoiceexe.pdf" where they are obeyed.
bool IsDisplayControl(char16_t c);

// UTF-8 for a terminal line: control characters (C0, DEL, C1), the line and paragraph
// separators and the display controls above are written as escapes ("\n", "\t", "\0",
// "\x1B", "\u0085", "\u202E") so that a value can neither break the line, nor send
// commands to the terminal, nor show itself in another order.
std::string EscapeForLine(std::u16string_view text);

// The same, cut after `max_units` UTF-16 units (never inside a surrogate pair); `cut` tells
// whether anything was left out. max_units 0 means no limit.
std::string EscapeForLine(std::u16string_view text, size_t max_units, bool& cut);

// Upper-case hex of the bytes, at most `max_bytes` of them (0: all).
std::string HexBytes(std::string_view bytes, size_t max_bytes = 0);

// True when the bytes read as text: no control bytes other than tab, line feed, carriage
// return and form feed, apart from zero bytes at the very end (terminated strings).
bool LooksLikeText(std::string_view bytes);

}  // namespace kx::cli
