// Bounds on the work of the HTML parser, set by leaving tags out of the text it reads.
//
// The parser (gumbo) answers many tokens by walking its stack of open elements, so a
// document nested n elements deep costs it time in n squared: 30,000 nested <div>s take
// seconds, a megabyte of them minutes. Browsers cap the depth of the tree they build; the
// parser has no such cap, so the document is cut before it gets there: a quick scan
// follows the tokens and keeps an estimate of the parser's stack (an over-estimate on the
// paths that matter: elements closed by their end tags, by the start of a sibling and by
// the end of a table, formatting elements that the parser opens again), and the start tag
// of any element that would lie deeper than the limit is left out. Its content stays, in
// the element around it.
//
// The same scan bounds the other ways of making the parser's work grow faster than the
// text: the formatting elements open at once (<b>, <font>, ...), which the parser opens
// again, as new elements, before the text of every paragraph that follows; the attributes
// of one tag, each of which it compares with all before it; and the repeated <html> and
// <body> start tags, whose attributes it adds to the first ones, comparing likewise.
// Mail is nowhere near any of these bounds.
#pragma once

#include <cstddef>
#include <string>

namespace kx::html {

// Chromium builds trees no deeper than this either.
inline constexpr size_t kMaxHtmlNesting = 512;
// Formatting elements open or to be reopened at once (after the last table cell, caption
// or object): mail has a handful.
inline constexpr size_t kMaxOpenFormatting = 16;
// Attributes of one tag: those after go.
inline constexpr size_t kMaxTagAttributes = 256;
// <html> and <body> start tags of each kind: those after (which only add attributes) go.
inline constexpr size_t kMaxRootTags = 8;

struct ParserBounds {
  size_t max_depth = kMaxHtmlNesting;
  size_t max_formatting = kMaxOpenFormatting;
  size_t max_attributes = kMaxTagAttributes;
  size_t max_root_tags = kMaxRootTags;
};

// `html` without what would take the parser beyond `bounds`: start tags of elements
// nested too deep, formatting elements beyond those open at once, a tag's attributes after
// the first bounds.max_attributes, <html> and <body> tags after the first few. The number
// of pieces left out goes to *removed, when given.
std::string BoundParserWork(std::string html, const ParserBounds& bounds = {},
                            size_t* removed = nullptr);

}  // namespace kx::html
