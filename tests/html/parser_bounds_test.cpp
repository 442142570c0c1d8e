// The bounds on the parser's work: mail-shaped documents pass untouched (elements closed
// by end tags, by siblings, by the end of a table; formatting reopened paragraph after
// paragraph), nesting beyond the bound loses its start tags and keeps its text, what the
// parser does not read as tags (raw text, comments, attribute values) does not count, and
// attributes beyond the bound go, from one tag or from repeated <html> and <body> tags.
#include "html/parser_bounds.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace kx::html {
namespace {

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

ParserBounds Shallow() {
  ParserBounds bounds;
  bounds.max_depth = 64;
  return bounds;
}

size_t Removed(const std::string& html, const ParserBounds& bounds = Shallow()) {
  size_t removed = 0;
  const std::string bounded = BoundParserWork(html, bounds, &removed);
  if (removed == 0) {
    EXPECT_EQ(bounded, html);
  }
  return removed;
}

TEST(ParserBoundsTest, MailShapesAreLeftAlone) {
  const std::string shapes[] = {
      Repeat("<div><p>para <b>bold</b> <span>s</span></p></div>", 500),
      Repeat("<p>unclosed paragraph <i>", 500),
      Repeat("<li>item <p>para", 500),
      "<dl>" + Repeat("<dt>term<dd>definition", 500),
      Repeat("<table><tr><td>cell<td>cell<tr><td>row</table>", 500),
      Repeat("<table><td><div>unclosed in a cell</table>", 500),
      Repeat("<h1>heading<h2>heading", 500),
      Repeat("<select><option>o<option>p</select>", 500),
      Repeat("<p><font face=Arial><font size=2>text</p>", 500),
      Repeat("<a href=#>link<a href=#>link", 500),
      Repeat("<b><div>text</b></div>", 500),
      Repeat("<b><div><span>text</b>more</div>", 500),
      Repeat("<a><svg><p>", 500),
      Repeat("<svg><circle/><g><path/></g></svg><math><mi>x</mi></math>", 500),
      Repeat("<o:p></o:p><x-custom>c</x-custom>", 500),
      Repeat("<form><input><button>b</button></form>", 500),
      "<html lang=en><head></head><body bgcolor=white>" + Repeat("<p a=1 b=2 c=3>", 500),
  };
  for (const std::string& html : shapes) {
    EXPECT_EQ(Removed(html), 0u) << html.substr(0, 80);
  }
}

TEST(ParserBoundsTest, DeepNestingLosesItsStartTagsBeyondTheBound) {
  for (const std::string piece : {"<div>", "<span>", "<x-y>", "<table><tr><td>", "<ul><li>",
                                  "<svg><g>", "<blockquote>", "<b><div>", "<div><td>"}) {
    const std::string html = Repeat(piece, 2000) + "text";
    size_t removed = 0;
    const std::string bounded = BoundParserWork(html, Shallow(), &removed);
    EXPECT_GT(removed, 0u) << piece;
    EXPECT_TRUE(bounded.ends_with("text")) << piece;
    // What stays opens fewer elements than the bound allows (plus what a cell implies).
    EXPECT_LE(bounded.size(), 64 * piece.size() + 4) << piece;
  }
  // An element that SVG content closes at once opens nothing.
  EXPECT_EQ(Removed("<svg>" + Repeat("<path/>", 2000) + "</svg>"), 0u);
}

TEST(ParserBoundsTest, FormattingOpenAtOnceIsBounded) {
  std::string html = "<p>";
  for (int i = 0; i < 100; ++i) html += "<b id=" + std::to_string(i) + ">";
  html += "</p>" + Repeat("<p>x</p>", 10);
  EXPECT_EQ(Removed(html, {}), 100 - kMaxOpenFormatting);
  // Inside a table cell the count starts again.
  EXPECT_EQ(Removed(Repeat("<table><td>" + Repeat("<i>", 10) + "</table>", 100), {}), 0u);
}

TEST(ParserBoundsTest, WhatIsNoTagDoesNotCount) {
  const std::string deep = Repeat("<div>", 100);
  for (const std::string& html :
       {"<script>" + deep + "</script>", "<style>" + deep + "</style>",
        "<textarea>" + deep + "</textarea>", "<title>" + deep + "</title>", "<!--" + deep + "-->",
        "<p title=\"" + deep + "\">", "<p title='" + deep + "'>", "<plaintext>" + deep,
        "<?" + Repeat("<div", 100) + ">"}) {
    EXPECT_EQ(Removed(html), 0u) << html.substr(0, 20);
  }
  // But SVG's own <style> holds tags.
  EXPECT_GT(Removed("<svg><style>" + deep + "</style></svg>"), 0u);
}

TEST(ParserBoundsTest, AttributesBeyondTheBoundGo) {
  ParserBounds bounds;
  bounds.max_attributes = 3;
  size_t removed = 0;
  EXPECT_EQ(
      BoundParserWork("<p a=1 b='2' c=\"3\" d e=5 f=\"x>y\"/>t</p x y=1 z w>", bounds, &removed),
      "<p a=1 b='2' c=\"3\" />t</p x y=1 z >");
  EXPECT_EQ(removed, 2u);
  bounds.max_root_tags = 2;
  EXPECT_EQ(BoundParserWork("<html a=1><body b=1><html c=1><body d=1><html e=1>x<body f=1>", bounds,
                            &removed),
            "<html a=1><body b=1><html c=1><body d=1>x");
  EXPECT_EQ(removed, 2u);
}

}  // namespace
}  // namespace kx::html
