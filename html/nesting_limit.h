// A bound on how deep the HTML parser's stack of open elements can grow.
//
// The parser (gumbo) answers many tokens by walking its stack of open elements, so a
// document nested n elements deep costs it time in n squared: 30,000 nested <div>s take
// seconds, a megabyte of them minutes. Browsers cap the depth of the tree they build; the
// parser has no such cap, so the document is cut before it gets there: a quick scan
// follows the tokens and keeps an estimate of the parser's stack (an over-estimate on the
// paths that matter: elements closed by their end tags, by the start of a sibling and by
// the end of a table, formatting elements that the parser opens again), and the start tag
// of any element that would lie deeper than the limit is left out of the text. Its content
// stays, in the element around it. Mail is nowhere near the limit.
//
// The formatting elements open at once (<b>, <font>, ...) are limited the same way: the
// parser opens each again, as a new element, before the text of every paragraph that
// follows, so that a few hundred of them would multiply the tree by as many.
#pragma once

#include <cstddef>
#include <string>

namespace kx::html {

// Chromium builds trees no deeper than this either.
inline constexpr size_t kMaxHtmlNesting = 512;
// Formatting elements open or to be reopened at once (after the last table cell, caption
// or object): mail has a handful.
inline constexpr size_t kMaxOpenFormatting = 16;

// `html` without the start tags that would open an element nested deeper than
// `max_depth`; the number of tags left out in *removed, when given.
std::string LimitNesting(std::string html, size_t max_depth = kMaxHtmlNesting,
                         size_t* removed = nullptr);

}  // namespace kx::html
