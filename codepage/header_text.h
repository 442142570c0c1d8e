// Text of Internet mail headers as mail clients read it: 8-bit bytes written straight
// into a header, and encoded words ("=?charset?B?...?=", "=?charset?Q?...?=").
#pragma once

#include <string>
#include <string_view>

#include "codepage/KXMsgCP.h"

namespace kx {

// 8-bit header bytes as text. Mail programs today write raw header text in UTF-8, so the
// bytes are read as UTF-8 when they do read as UTF-8 (a sequence cut short or broken here
// and there becomes U+FFFD, as long as the well-formed sequences outnumber the broken
// ones); otherwise in the legacy code page: the system ANSI code page, or windows-1252
// when that is UTF-8.
std::u16string HeaderBytesToText(std::string_view bytes);

// Bytes in a named charset as text. The name is compared without regard to case and a
// language suffix ("utf-8*en") is ignored; every charset of the code page registry
// converts. A charset that is not known here, and us-ascii (which real mail uses for
// anything), are read by HeaderBytesToText.
std::u16string CharsetBytesToText(std::string_view charset, std::string_view bytes);

// Decodes the encoded words of a header text. Blanks between two encoded words vanish
// (also where the header was folded between them), and adjacent words in the same charset
// are joined before conversion, so a character split over two words survives. A word that
// is not well formed (no closing "?=", an encoding other than B or Q, base64 that is not
// base64) stays as written; decoded text is not searched again. The rest of the text is
// read by HeaderBytesToText. When `hook` is set it converts the decoded bytes of each run
// of words instead (called with the charset and the bytes; it leaves ANSI text).
std::u16string DecodeHeaderWords(std::string_view text, const TKXMSGConvertCodepage& hook,
                                 const void* sender);

}  // namespace kx
