// Style sheets (<style> elements) and style attributes of message HTML, cleaned.
//
// The text is read as browsers read CSS (tokens, blocks, rules, declarations; comments
// gone, escapes decoded) and written back normalized (one blank for any run of blanks and
// comments, an empty comment only between tokens that would otherwise run together),
// keeping only what can neither run anything nor fetch anything that the policy forbids:
//   - declarations of `behavior`, `-moz-binding` and custom properties go, and so does
//     every declaration whose value, read with escapes decoded and blanks left out, holds
//     "expression(", "javascript:" or "vbscript:", uses var(), env() or attr(), or names a
//     URL (url(), src(), the strings of image-set() and its kin) that may not stay as an
//     image (url_policy.h);
//   - @import, @charset, @namespace and every at-rule but @media, @supports, @page,
//     @font-face and @keyframes go; an @font-face rule goes whole when one of its URLs is
//     not cid: or data:;
//   - what browsers drop anyway (rules without a block, declarations without a colon, bad
//     strings and URLs, braces or semicolons inside a value) goes too.
// The result has no '<' (written "\3c "), so it cannot end the element that holds it, and
// cleaning it again gives it unchanged.
#pragma once

#include <string>
#include <string_view>

#include "html/html_cleaner.h"

namespace kx::html {

// The content of a <style> element: rules written "selector {name: value; ...}", one a
// line; empty when nothing is kept.
std::string CleanStyleSheet(std::string_view css, const CleanOptions& options);

// A style attribute: declarations written "name: value; name: value"; empty when nothing
// is kept.
std::string CleanStyleDeclarations(std::string_view css, const CleanOptions& options);

}  // namespace kx::html
