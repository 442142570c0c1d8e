// UTF-8 for programs that use the library: every text result (accessors, value text) is
// UTF-16, and these turn it into UTF-8 and back.
//
// The conversion is lossless both ways and does not depend on the library's 8-bit code
// page (SetSystemAnsiCodePage): FromUtf8(ToUtf8(text)) == text for every UTF-16 text.
// Well-formed UTF-16 gives standard UTF-8. A surrogate that stands alone (which damaged
// messages do hold) is written as its own three-byte sequence rather than replaced, so
// nothing of the message is lost on the way; a program that must hand strictly valid
// UTF-8 on (to a JSON writer, say) should check for U+D800..U+DFFF itself.
#pragma once

#include <string>
#include <string_view>

namespace kx {

// UTF-16 text as UTF-8 bytes.
std::string ToUtf8(std::u16string_view text);
// UTF-8 bytes as UTF-16 text. Bytes that are not UTF-8 become U+FFFD, one for each
// maximal broken piece; three-byte sequences of lone surrogates come back as those
// surrogates.
std::u16string FromUtf8(std::string_view text);

}  // namespace kx
