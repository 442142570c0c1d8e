// Style sheets and style attributes: what goes (script, bindings, forbidden fetches, at-rules
// that import or declare), what stays and how it is written back, and that the written form
// is its own cleaning.
#include "html/css_cleaner.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace kx::html {
namespace {

// One input with the exact text the cleaner must write for it; an empty cleaned means that no
// declaration or rule survives. The same pair serves declaration lists and whole sheets, depending
// on which check gets the array.
struct Case {
  std::string css;
  std::string cleaned;
};

// The array is taken by reference so that N is deduced. Both passes must share the options: a kept
// http image would vanish if the second pass ran without allow_remote.
template <size_t N>
void CheckDeclarations(const Case (&cases)[N], const CleanOptions& options = {}) {
  for (const Case& c : cases) {
    const std::string cleaned = CleanStyleDeclarations(c.css, options);
    EXPECT_EQ(cleaned, c.cleaned) << c.css;
    // The second pass starts from the actual output, not from the expected text, so it shows that
    // what was written is read back and written again unchanged.
    EXPECT_EQ(CleanStyleDeclarations(cleaned, options), cleaned) << c.css;
  }
}

template <size_t N>
void CheckSheets(const Case (&cases)[N], const CleanOptions& options = {}) {
  for (const Case& c : cases) {
    const std::string cleaned = CleanStyleSheet(c.css, options);
    EXPECT_EQ(cleaned, c.cleaned) << c.css;
    EXPECT_EQ(CleanStyleSheet(cleaned, options), cleaned) << c.css;
  }
}

TEST(CssCleanerTest, DeclarationsThatRunOrBindGo) {
  // Names are compared after escapes are resolved. In \65 xpression the hex 65 is 'e' and the
  // blank only ends the escape, so the function is expression(; \000065 has the full six digits
  // and needs no blank. A match removes its own declaration alone, which is why color: red
  // outlives the first case. var(), env() and attr() go too: the text does not show what value
  // they will take.
  const Case cases[] = {
      {"width: expression(alert(1)); color: red", "color: red"},
      {"width: EXPRESSION (alert(1))", ""},
      {"width: \\65 xpression(alert(1))", ""},
      {"width: \\000065xpression(alert(1))", ""},
      {"width: e\\78 pression(alert(1))", ""},
      {"width: ex/**/pression(alert(1))", ""},
      {"behavior: url(x.htc)", ""},
      {"-ms-behavior: url(x.htc)", ""},
      {"BEHAVIOR: url(#default#VML)", ""},
      {"-moz-binding: url(http://x/b.xml#x)", ""},
      {"\\2d moz-binding: url(b.xml#x)", ""},
      {"background: url(javascript:alert(1))", ""},
      {"background: url('jav\\61 script:alert(1)')", ""},
      {"content: \"javascript:alert(1)\"", ""},
      {"x: vbscript:msgbox", ""},
      {"javascript: x; j\\61vascript : y", ""},
      {"--x: red; color: var(--x)", ""},
      {"background: env(x); width: attr(data-w px)", ""},
  };
  CheckDeclarations(cases);
}

TEST(CssCleanerTest, UrlsStayOnlyAsAllowedImages) {
  // Runs with remote fetches off, yet the table also holds the cid: and data:image URLs that stay.
  // These come out in double quotes, and a run of blanks inside the parentheses shrinks to one. A
  // single forbidden URL takes the whole declaration along, even beside a permitted cid: one.
  const Case blocked[] = {
      {"background: url(http://x/a.png)", ""},
      {"background: URL( 'https://x/a.png' )", ""},
      {"background: u\\72l(http://x/a.png)", ""},
      {"background: url(/a.png)", ""},
      {"background: url(a.png)", ""},
      {"background: url(data:text/html,x)", ""},
      {"background: url(http://x/a.png y)", ""},  // a bad URL
      {"background: url(.\"\\", ""},              // a bad URL cut by the end
      {"background-image: image-set('http://x/a.png' 1x)", ""},
      {"background-image: -webkit-image-set(url(http://x/a.png) 1x)", ""},
      {"background-image: src(\"http://x/a.png\")", ""},
      {"background-image: src(var(--u))", ""},
      {"background: url(cid:a) , url(http://x/b.png)", ""},
      {"background: url(cid:a.png) no-repeat", "background: url(\"cid:a.png\") no-repeat"},
      {"background: url(  \"cid:a b\"  )", "background: url( \"cid:a b\" )"},
      {"background: url(data:image/gif;base64,R0lG)",
       "background: url(\"data:image/gif;base64,R0lG\")"},
      {"background-image: image-set(\"cid:a\" 1x, url(cid:b) 2x)",
       "background-image: image-set(\"cid:a\" 1x, url(\"cid:b\") 2x)"},
  };
  CheckDeclarations(blocked);
  CleanOptions remote;
  remote.allow_remote = true;
  // allow_remote adds http and https only: a relative URL and ftp are still refused.
  const Case allowed[] = {
      {"background: url(http://x/a.png)", "background: url(\"http://x/a.png\")"},
      {"background-image: image-set('https://x/a.png' 1x)",
       "background-image: image-set(\"https://x/a.png\" 1x)"},
      {"background: url(a.png)", ""},
      {"background: url(ftp://x/a.png)", ""},
  };
  CheckDeclarations(allowed, remote);
}

TEST(CssCleanerTest, DeclarationsAreWrittenNormalized) {
  // Spacing, quotes and separators are made uniform, while letter case is kept. '<' is written as
  // \3c plus a blank that ends the escape, so a < b gets two blanks: one belongs to the escape,
  // the other to the text. An unterminated string receives its closing quote, but one broken by a
  // line end spoils its declaration, and reading resumes after the next semicolon.
  const Case cases[] = {
      {"color:RED;;  ; font : bold 12px/1.2 \"Segoe UI\" , Arial !important",
       "color: RED; font: bold 12px/1.2 \"Segoe UI\" , Arial !important"},
      {"\\63olor: red", "color: red"},
      {"COLOR: Red", "COLOR: Red"},
      {"position: fixed; top: 0; z-index: 99999", "position: fixed; top: 0; z-index: 99999"},
      {"width: calc(100% - 2px)", "width: calc(100% - 2px)"},
      {"mso-line-height-rule: exactly; mso-fareast-font-family: \"Times New Roman\"",
       "mso-line-height-rule: exactly; mso-fareast-font-family: \"Times New Roman\""},
      // Comments go; an empty one keeps apart tokens that would otherwise join.
      {"margin: 1px/* top */ 2px", "margin: 1px 2px"},
      {"x: a/**/b", "x: a/**/b"},
      {"unicode-range: U+0025-00FF", "unicode-range: U/**/+0025/**/-00FF"},
      // No '<' anywhere, so that nothing ends the element or attribute that holds it.
      {"font-family: \"A<B\", \\3c b", "font-family: \"A\\3c B\", \\3c b"},
      {"x: a < b", "x: a \\3c  b"},
      {"content: \"line\\a end\\\"quote\"", "content: \"line\\a end\\\"quote\""},
      {"content: \"continued\\\nline\"", "content: \"continuedline\""},
      {"content: \"\\0\"", "content: \"\xEF\xBF\xBD\""},
      {"content: 'unterminated", "content: \"unterminated\""},
      // What browsers drop: no colon, no name, a bad string, braces in a value.
      {"color red; :x; 5: y", ""},
      {"content: \"a\nb; color: red", "color: red"},
      {"a:b{c}; color: red", "color: red"},
      {"x: <!--", ""},
      {"x: @media", ""},
      {"", ""},
  };
  CheckDeclarations(cases);
}

TEST(CssCleanerTest, StyleSheetsKeepRulesAndGroupingAtRules) {
  // Groups such as @media and @keyframes are cleaned from the inside, and a rule or group left
  // empty is dropped with its header, as p{} and the last case show. @layer, @container and
  // unknown at-rules lose their contents as well. A stray '}' spoils the selector that follows it,
  // so p{a:b}}q{c:d} loses the q rule but not the p rule.
  const Case cases[] = {
      {"p{color:red}/* c */ a , b > c:hover::after { content : \"<b>\" ; }",
       "p {color: red}\na , b > c:hover::after {content: \"\\3c b>\"}"},
      {"<!--\np.MsoNormal{margin:0cm}\n-->", "p.MsoNormal {margin: 0cm}"},
      {"@media screen and (max-width:600px){.x{display:none!important}"
       "@media print{p{color:red}}}",
       "@media screen and (max-width:600px) {\n.x {display: none!important}\n"
       "@media print {\np {color: red}\n}\n}"},
      {"@supports (display:grid){div{display:grid}}",
       "@supports (display:grid) {\ndiv {display: grid}\n}"},
      {"@keyframes k{from{opacity:0}50%{opacity:.5}}",
       "@keyframes k {\nfrom {opacity: 0}\n50% {opacity: .5}\n}"},
      {"@page :first{margin:1cm;@top-left{content:\"x\"}}", "@page :first {margin: 1cm}"},
      {"@font-face{font-family:f;src:local(\"A\"),url(data:font/woff;base64,AA) format(\"woff\")}",
       "@font-face {font-family: f; src: local(\"A\"),url(\"data:font/woff;base64,AA\") "
       "format(\"woff\")}"},
      // A font from afar takes its whole rule along.
      {"@font-face{font-family:f;src:url(f.woff);font-weight:bold}p{color:red}", "p {color: red}"},
      {"@import url(x.css) screen; @import \"y.css\"; p{c:d}", "p {c: d}"},
      {"@charset \"utf-8\"; @namespace svg url(http://www.w3.org/2000/svg); p{c:d}", "p {c: d}"},
      {"@layer x{p{color:red}} @container (width > 1px){p{c:d}} @x{p{c:d}}", ""},
      {"p{x:y;@media x{z:w}; q:r}", "p {x: y; q: r}"},
      {"p{color:red", "p {color: red}"},
      {"p{}q{color:blue}", "q {color: blue}"},
      // What browsers drop: a rule without a block or with a broken selector.
      {"p", ""},
      {"} p{color:red}", ""},
      {"p;q{color:red}", ""},
      {"p{a:b}}q{c:d}", "p {a: b}"},
      {"@media{p{x:url(http://a)}}", ""},
  };
  CheckSheets(cases);
}

TEST(CssCleanerTest, DeepNestingIsDropped) {
  // The semicolon after the 100000 open parentheses still lies inside them, so y:z is part of the
  // same value and goes with it. The rule then has nothing left, and the sheet is empty.
  std::string parentheses = "p{x:";
  for (int i = 0; i < 100000; ++i) parentheses += '(';
  parentheses += ";y:z}";
  EXPECT_EQ(CleanStyleSheet(parentheses, {}), "");
  // Twenty balanced levels are within the limit; here the semicolon does end the declaration, and
  // both are kept.
  std::string shallow = "p{x:" + std::string(20, '(') + std::string(20, ')') + ";y:z}";
  EXPECT_EQ(CleanStyleSheet(shallow, {}),
            "p {x: " + std::string(20, '(') + std::string(20, ')') + "; y: z}");
  std::string media;
  // The groups are never closed, and p{a:b} sits in the innermost one. Past the limit the rule is
  // lost instead of being moved outward, and the emptied groups go with it.
  for (int i = 0; i < 1000; ++i) media += "@media x{";
  media += "p{a:b}";
  EXPECT_EQ(CleanStyleSheet(media, {}), "");
}

}  // namespace
}  // namespace kx::html
