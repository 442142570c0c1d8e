// The charset an HTML document declares for itself: a byte-order mark, else the first
// <meta charset="..."> or <meta http-equiv="Content-Type" content="...; charset=...">
// before the body. HTML bodies stored as bytes (.msg, TNEF) are in the charset they
// declare, which is not always the code page of the message around them.
#pragma once

#include <cstdint>
#include <string_view>

namespace kx {

// What an HTML document says of its own encoding.
struct HtmlCharsetDeclaration {
  // The code page declared (by a byte-order mark or a meta element); 0 when none is, or
  // when the name is no charset this library converts.
  uint32_t code_page = 0;
  // The length of the byte-order mark that declared it (0 for a meta element or none).
  size_t bom_size = 0;
};

// Looks at most at the first kHtmlPrescanBytes bytes, and not past "<body".
HtmlCharsetDeclaration DeclaredHtmlCharset(std::string_view html);

inline constexpr size_t kHtmlPrescanBytes = 16384;

}  // namespace kx
