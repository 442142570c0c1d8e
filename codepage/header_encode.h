// Writing the header text of Internet mail: encoded words (RFC 2047), display names as
// RFC 5322 phrases, and MIME parameters with RFC 2231 extended values. The reading side is
// header_text.h (encoded words) and kxmsg/eml_params.h (parameters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// True when the text can stand in a header as written: printable ASCII and blanks, and
// nothing that a reader would take for an encoded word ("=?").
bool IsPlainHeaderText(std::u16string_view text);

// The bytes of each character of `text` (a surrogate pair is one character) in a code
// page (65001: UTF-8), so that encoded words can be cut between characters. False when
// the code page cannot hold a character of the text, or cannot be converted here; UTF-8
// holds every text.
bool CharacterBytes(std::u16string_view text, uint32_t code_page,
                    std::vector<std::string>& characters);

// Encoded words carrying `characters` (as CharacterBytes gives them) in `charset`. Words
// are cut between characters, each word is at most 75 characters long, and the first one
// fits in a line of 76 that already holds `column` characters (where it can). Words are
// joined by `separator`: a fold (CR LF and a blank) in a header, a blank inside a quoted
// parameter. Q encoding (with the characters that RFC 2047 allows in a phrase) or B,
// whichever is shorter.
std::string EncodeHeaderWords(const std::vector<std::string>& characters, std::string_view charset,
                              size_t column, std::string_view separator = "\r\n ");

// A display name that is plain header text as a phrase: its words as atoms where they are
// atoms, else one quoted string with quotes and backslashes escaped ("Doe, John").
std::string QuotePhrase(std::string_view name);

// "; name=\"value\"" for a parameter whose value is plain header text (quotes and
// backslashes escaped); for any other value the RFC 2231 extended form in UTF-8, cut into
// numbered sections on lines of their own where it is long.
std::string FormatParameter(std::string_view name, std::u16string_view value);

// "; name=\"value\"" for plain header text, else the value as UTF-8 encoded words inside
// the quotes: the form mail clients write and read for the name of Content-Type beside an
// RFC 2231 file name.
std::string FormatWordsParameter(std::string_view name, std::u16string_view value);

}  // namespace kx
