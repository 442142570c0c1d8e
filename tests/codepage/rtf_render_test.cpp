// The RTF reader and its renderings: de-encapsulation of wrapped HTML and text, native RTF
// as HTML and as plain text, and the shapes hostile input takes.
#include "codepage/rtf_render.h"

#include <gtest/gtest.h>

#include <string>

#include "codepage/rtf_tokenizer.h"
#include "platform/ansi.h"

namespace kx {
namespace {

// Expected values are UTF-8 literals, so results are converted before they are compared.
std::string U8(const std::u16string& text) { return Utf16ToUtf8(text); }

// The part of a rendered document between <body ...> and </body>.
std::string BodyOf(const std::u16string& html) {
  // Relies on the line end that follows the body tag in a rendered document; the 2 steps over
  // ">\n". A rendering of \fromtext has no line end there, so it has to be compared as a whole.
  const std::string text = U8(html);
  const size_t open = text.find("<body");
  const size_t start = text.find(">\n", open) + 2;
  const size_t end = text.rfind("</body>");
  return text.substr(start, end - start);
}

// --- Encapsulated HTML and text ------------------------------------------------------

// The shape of the example the encapsulation format's documentation walks through: tags in
// \*\htmltag groups, RTF-only formatting between \htmlrtf and \htmlrtf0, \par inside a tag
// group standing for a line end of the HTML source.
TEST(RtfDeEncapsulate, DocumentationExampleGivesTheOriginalHtml) {
  // Raw line ends in the RTF are not text; only \par produces one. Braces inside an \htmlrtf
  // stretch still open and close groups: in "\htmlrtf {\htmlrtf0 Note" the group starts
  // suppressed, and closing it brings that state back, which is why another \htmlrtf0 follows its
  // end. A reader that skipped such stretches unread would lose count of the groups.
  const std::string rtf =
      "{\\rtf1\\ANSI\\ansicpg1251\\fromhtml1 \\deff0{\\fonttbl\r\n"
      "{\\f0\\fmodern Courier New;}{\\f1\\fswiss Arial;}{\\f2\\fswiss\\fcharset0 Arial;}}\r\n"
      "{\\colortbl\\red0\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"
      "{\\*\\htmltag64}\r\n"
      "\\uc1\\pard\\plain\\deftab360 \\f0\\fs24 \r\n"
      "{\\*\\htmltag <HTML><head>\\par\r\n"
      "<style>\\par\r\n"
      "<!--\\par\r\n"
      " /* Style Definitions */\\par\r\n"
      " p.MsoNormal, li.MsoNormal\\par\r\n"
      " \\{margin:0in;\\par\r\n"
      " font-family:\"Times New Roman\";\\}\\par\r\n"
      "-->\\par\r\n"
      "</style>\\par\r\n"
      "</head>\\par\r\n"
      "<body>\\par\r\n"
      "<!--StartFragment-->\\par\r\n"
      "<p class=MsoNormal>}\r\n"
      "\\htmlrtf {\\htmlrtf0 Note the line break inside a P tag. {\\*\\htmltag <b>}\\htmlrtf {\\b "
      "\\htmlrtf0 This is a bold text{\\*\\htmltag </b>}\\htmlrtf }\\htmlrtf0 \\htmlrtf \\par "
      "\\htmlrtf0 \r\n"
      "\\htmlrtf \\par \\htmlrtf0 \r\n"
      "{\\*\\htmltag </p>\\par\r\n"
      "\\par\r\n"
      "<p class=MsoNormal>}\\htmlrtf {\\htmlrtf0 This is a normal text{\\*\\htmltag </p>\\par\r\n"
      "<!--EndFragment-->\\par\r\n"
      "</body>\\par\r\n"
      "</HTML>\\par\r\n"
      "}\\htmlrtf }\\htmlrtf0 \\htmlrtf }\\htmlrtf0 }";
  // The header alone settles the kind: \fromhtml1 stands before any text.
  EXPECT_EQ(RtfBodyKindOf(rtf), RtfBodyKind::kEncapsulatedHtml);
  EXPECT_EQ(U8(DeEncapsulateRtf(rtf)),
            "<HTML><head>\r\n<style>\r\n<!--\r\n /* Style Definitions */\r\n"
            " p.MsoNormal, li.MsoNormal\r\n {margin:0in;\r\n"
            " font-family:\"Times New Roman\";}\r\n-->\r\n</style>\r\n</head>\r\n<body>\r\n"
            "<!--StartFragment-->\r\n<p class=MsoNormal>"
            "Note the line break inside a P tag. <b>This is a bold text</b>"
            "</p>\r\n\r\n<p class=MsoNormal>This is a normal text</p>\r\n"
            "<!--EndFragment-->\r\n</body>\r\n</HTML>\r\n");
  // The same body as a rendering is that HTML, untouched.
  EXPECT_EQ(RenderRtfAsHtml(rtf), DeEncapsulateRtf(rtf));
}

// One row of the tables below. The name becomes the suffix of the test's name, so it has to be
// unique within its table and made of letters, digits or underscores. The other members are bare
// pointers: the text they point to must outlive the tests, and it ends at the first zero byte.
struct Case {
  const char* name;
  const char* rtf;
  const char* expected;
};

class RtfDeEncapsulateCases : public testing::TestWithParam<Case> {};

TEST_P(RtfDeEncapsulateCases, GivesTheOriginal) {
  EXPECT_EQ(U8(DeEncapsulateRtf(GetParam().rtf)), GetParam().expected) << GetParam().rtf;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RtfDeEncapsulateCases,
    testing::Values(
        Case{"TagNumberAndBlankDropped", "{\\rtf1\\fromhtml1 {\\*\\htmltag84 <b>}hello}",
             "<b>hello"},
        Case{"HtmlRtfSuppressed", "{\\rtf1\\fromhtml1 a\\htmlrtf b\\par c\\htmlrtf0 d}", "ad"},
        Case{"HtmlRtfEndsWithItsGroup", "{\\rtf1\\fromhtml1 {\\htmlrtf x}y}", "y"},
        Case{"HexByAnsiCodePage", "{\\rtf1\\ansicpg1251\\fromhtml1 \\'c4\\'e0}", "Да"},
        Case{"HexByFontCharset",
             "{\\rtf1\\ansicpg1252\\fromhtml1{\\fonttbl{\\f1\\fcharset161 Greek;}}"
             "{\\*\\htmltag84 <p>}\\f1\\'e1}",
             "<p>α"},
        Case{"DoubleByteCharset",
             "{\\rtf1\\ansicpg1252\\fromhtml1{\\fonttbl{\\f1\\fcharset128 MS Gothic;}}\\f1 "
             "\\'82\\'a0}",
             "あ"},
        Case{"UnicodeSkipsItsFallback", "{\\rtf1\\fromhtml1 \\u8364?x}", "€x"},
        Case{"UnicodeSkipCount", "{\\rtf1\\fromhtml1 \\uc2\\u8364\\'80\\'80x}", "€x"},
        Case{"SurrogatePair", "{\\rtf1\\fromhtml1 \\u-10179?\\u-8704?}", "😀"},
        Case{"SkipEndsAtGroup", "{\\rtf1\\fromhtml1 \\uc3\\u8364{x}y}", "€xy"},
        Case{"ParTabLine", "{\\rtf1\\fromhtml1 a\\par b\\tab c\\line d}", "a\r\nb\tc\r\nd"},
        Case{"EscapedBraces", "{\\rtf1\\fromhtml1 {\\*\\htmltag \\{x\\}\\\\}}", "{x}\\"},
        Case{"Symbols",
             "{\\rtf1\\fromhtml1 \\lquote\\rquote\\ldblquote\\rdblquote\\endash\\emdash\\bullet}",
             "‘’“”–—•"},
        Case{"NonBreakingSpaceAsEntity", "{\\rtf1\\fromhtml1 a\\~b}", "a&nbsp;b"},
        Case{"FontTableAndInfoNotText",
             "{\\rtf1\\fromhtml1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1\\green2\\blue3;}"
             "{\\*\\generator x;}{\\info{\\title t}}ok}",
             "ok"},
        Case{"UnknownStarredGroupSkipped", "{\\rtf1\\fromhtml1 {\\*\\unknownword text}ok}", "ok"},
        Case{"FromText", "{\\rtf1\\ansi\\fromtext \\f0 line one\\par line two}",
             "line one\r\nline two"},
        Case{"NativeGivesNothing", "{\\rtf1\\ansi\\deff0 {\\*\\htmltag <b>}text}", ""},
        Case{"FromHtmlZeroIsNative", "{\\rtf1\\fromhtml0 {\\*\\htmltag <b>}text}", ""},
        Case{"FromHtmlAfterTextIsNative", "{\\rtf1 text\\fromhtml1 more}", ""}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// --- Native RTF as plain text --------------------------------------------------------

class RtfTextCases : public testing::TestWithParam<Case> {};

// This function accepts encapsulated bodies too. It then gives the text of the RTF side and leaves
// out the \htmltag groups.
TEST_P(RtfTextCases, RendersAsText) {
  EXPECT_EQ(U8(RenderRtfAsText(GetParam().rtf)), GetParam().expected) << GetParam().rtf;
}

// A control word takes one blank with it, so of the two after \b0 the second is text. Tabs go
// between cells but not after the last, and the row end gives the line end. \pntext and \listtext
// hold the visible marker and are kept, while \*\pn only describes it and is dropped. A link
// target is added in angle brackets unless the link text already equals it.
INSTANTIATE_TEST_SUITE_P(
    Table, RtfTextCases,
    testing::Values(
        Case{"Paragraphs", "{\\rtf1\\ansi one\\par two\\par}", "one\r\ntwo\r\n"},
        Case{"LineEndsInSourceAreNotText", "{\\rtf1 one\r\ntwo}", "onetwo"},
        Case{"ControlWordBlankConsumed", "{\\rtf1\\b bold\\b0  plain}", "bold plain"},
        Case{"CodePage", "{\\rtf1\\ansi\\ansicpg1250 \\'8a\\'e8}", "Šč"},
        Case{"DefaultFontCharset",
             "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fcharset204 Arial Cyr;}}\\'c4}",
             "Д"},
        Case{"Table",
             "{\\rtf1\\trowd\\cellx1000\\cellx2000\\pard\\intbl a\\cell b\\cell\\row"
             "\\trowd\\cellx1000\\cellx2000\\pard\\intbl c\\cell d\\cell\\row\\pard after\\par}",
             "a\tb\r\nc\td\r\nafter\r\n"},
        Case{"ListMarkers",
             "{\\rtf1{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}one\\par"
             "{\\listtext 2.\\tab}two\\par}",
             "·\tone\r\n2.\ttwo\r\n"},
        Case{"HyperlinkKeepsItsTarget",
             "{\\rtf1{\\field{\\*\\fldinst{HYPERLINK \"http://example.com/\"}}"
             "{\\fldrslt{\\ul site}}} end}",
             "site <http://example.com/> end"},
        Case{"HyperlinkWhoseTextIsTheTarget",
             "{\\rtf1{\\field{\\*\\fldinst HYPERLINK http://a.b/}{\\fldrslt http://a.b/}}}",
             "http://a.b/"},
        Case{"HiddenText", "{\\rtf1 a{\\v hidden}b}", "ab"},
        Case{"DestinationsSkipped",
             "{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\info{\\author me}}{\\header head}"
             "{\\*\\shpinst{\\sp{\\sn a}{\\sv b}}}{\\nonshppict{\\pict 00}}{\\pict\\pngblip 89}x}",
             "x"},
        Case{"EncapsulatedHtmlGivesItsRtfText",
             "{\\rtf1\\fromhtml1 {\\*\\htmltag <b>}\\htmlrtf {\\b \\htmlrtf0 bold\\htmlrtf }"
             "\\htmlrtf0}",
             "bold"},
        Case{"TextOutsideTheDocument", "junk{\\rtf1 in}after", "in"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// --- Native RTF as HTML ---------------------------------------------------------------

class RtfHtmlCases : public testing::TestWithParam<Case> {};

// Compares the body content only; the frame and the body's own style have separate tests below.
TEST_P(RtfHtmlCases, RendersAsHtml) {
  EXPECT_EQ(BodyOf(RenderRtfAsHtml(GetParam().rtf)), GetParam().expected) << GetParam().rtf;
}

// The outer group stays open here. The color table starts with an empty entry, which is number 0,
// so \cf1 is the red and \highlight2 the yellow. Without that leading ";" the numbers would be off
// by one.
constexpr const char* kHeader =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}}"
    "{\\colortbl;\\red255\\green0\\blue0;\\red255\\green255\\blue0;}";

// Adds the brace that kHeader leaves out.
std::string WithHeader(const char* body) { return std::string(kHeader) + body + "}"; }

// Named strings at namespace scope, because the Case rows keep only the pointers from c_str(). In
// this one \pard drops the centring, while \qr carries over to the empty last paragraph, which
// gets a <br> because an empty <p> would collapse.
const std::string kParagraphs =
    WithHeader("one\\par\\qc two\\par\\pard\\qr three\\line x\\par\\par");
// \fs counts half points, so \fs20 is 10pt. Font and size are written together: \f1 changes the
// font only, yet its span also names 12pt.
const std::string kFormats = WithHeader(
    "{\\b b}{\\i i}{\\ul u}{\\strike s}{\\f1 mono}{\\fs20 small}{\\cf1 red}{\\highlight2 hi}"
    "{\\b\\i\\ul both}\\par");
// Holds the five characters that need escaping in HTML text and attributes: <, >, &, ' and ".
const std::string kEscapes = WithHeader("<script>alert('x')</script> & \"q\"\\par");
// A bullet marker makes a <ul> item, and neighbouring items share one list. "3." makes an <ol>
// item that carries value="3", so the numbering doesn't restart at 1. "a)" is not taken as a list
// number and stays in the paragraph as text, its tab shown as a blank.
const std::string kBullets = WithHeader(
    "{\\pntext\\'b7\\tab}a\\par{\\pntext\\'b7\\tab}b\\par{\\listtext 3.\\tab}c\\par"
    "{\\listtext a)\\tab}d\\par plain\\par");
// \par inside a cell starts a second paragraph in the same <td>; only \cell ends the cell. The
// \pard without \intbl after the row ends the table.
const std::string kTable = WithHeader(
    "\\trowd\\cellx100\\cellx200\\pard\\intbl a\\cell b\\par c\\cell\\row\\pard after\\par");
const std::string kLinks = WithHeader(
    "{\\field{\\*\\fldinst HYPERLINK \"http://a.example/?x=1&y=\\\\\"2\"}{\\fldrslt go}}"
    "{\\field{\\*\\fldinst HYPERLINK \"javascript:alert(1)\"}{\\fldrslt bad}}"
    "{\\field{\\*\\fldinst HYPERLINK \\\\l \"anchor\"}{\\fldrslt local}}\\par");
// The PNG data is written as hex digits, the JPEG data as raw bytes: \bin3 takes exactly the three
// bytes after its blank, whatever they are. An EMF picture gets a placeholder instead of an <img>.
const std::string kPictures = WithHeader(
    "{\\pict\\pngblip\\picw1\\pich1 89504e470d0a1a0a}{\\pict\\emfblip 0100}"
    "{\\pict\\jpegblip\\bin3 \xff\xd8\xff}\\par");
// Brings its own header, since it depends on \ansicpg1252 for the hex byte. Unlike a control word,
// a hex escape doesn't take the blank after it, so that blank shows in the output.
const std::string kUnicode =
    "{\\rtf1\\ansi\\ansicpg1252\\uc1 caf\\'e9 \\u8364? \\u-10179?\\u-8704?\\par}";
// The name holds quotes, a brace, a colon, parentheses and angle brackets, partly as RTF escapes.
// They are dropped after decoding, which leaves "Evilxexpression1b" inside the quoted CSS string;
// dropping them before would let \'22 bring a quote back.
const std::string kFontNames =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 Evil'\\}\\'22x:expression(1)<b>;}}a{\\f1 "
    "t}\\par}";

// Expected markup is compared exactly, including the line end after each closing </p>, </li>,
// </td></tr> and </table>.
INSTANTIATE_TEST_SUITE_P(
    Table, RtfHtmlCases,
    testing::Values(
        Case{"ParagraphsAlignmentBreaks", kParagraphs.c_str(),
             "<p>one</p>\n<p style=\"text-align:center\">two</p>\n"
             "<p style=\"text-align:right\">three<br>x</p>\n<p style=\"text-align:right\"><br>"
             "</p>\n"},
        Case{
            "CharacterFormats", kFormats.c_str(),
            "<p><span style=\"font-weight:bold\">b</span><span style=\"font-style:italic\">i"
            "</span><span style=\"text-decoration:underline\">u</span><span "
            "style=\"text-decoration:line-through\">s</span><span style=\"font-family:'Courier "
            "New',monospace;font-size:12pt\">mono</span><span style=\"font-family:'Arial',"
            "sans-serif;font-size:10pt\">small</span><span style=\"color:#ff0000\">red</span><span "
            "style=\"background-color:#ffff00\">hi</span><span style=\"font-weight:bold;"
            "font-style:italic;text-decoration:underline\">both</span></p>\n"},
        Case{"TextIsEscaped", kEscapes.c_str(),
             "<p>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;</p>\n"},
        Case{"Lists", kBullets.c_str(),
             "<ul><li>a</li>\n<li>b</li>\n</ul>\n<ol><li value=\"3\">c</li>\n</ol>\n"
             "<p>a) d</p>\n<p>plain</p>\n"},
        Case{"Table", kTable.c_str(),
             "<table>\n<tr><td><p>a</p>\n</td><td><p>b</p>\n<p>c</p>\n</td></tr>\n</table>\n"
             "<p>after</p>\n"},
        Case{"OnlySafeLinks", kLinks.c_str(),
             "<p><a href=\"http://a.example/?x=1&amp;y=\\\">go</a>badlocal</p>\n"},
        Case{"Pictures", kPictures.c_str(),
             "<p><img alt=\"\" src=\"data:image/png;base64,iVBORw0KGgo=\"><span "
             "class=\"rtf-picture\">[EMF picture]</span><img alt=\"\" "
             "src=\"data:image/jpeg;base64,/9j/\"></p>\n"},
        Case{"Unicode", kUnicode.c_str(), "<p>café € 😀</p>\n"},
        Case{"FontNamesCannotLeaveTheirString", kFontNames.c_str(),
             "<p>a<span style=\"font-family:'Evilxexpression1b';font-size:12pt\">t</span></p>\n"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(RtfRenderHtml, DocumentNamesTheDefaultFont) {
  const std::string html = U8(RenderRtfAsHtml(kParagraphs));
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  // Arial comes from \deff0. The 12pt applies because the text sets no \fs.
  EXPECT_NE(html.find("<body style=\"font-family:'Arial',sans-serif;font-size:12pt\">"),
            std::string::npos);
  EXPECT_TRUE(html.ends_with("</body></html>\n"));
}

// The body element takes the font and size of the first text, so text in them needs no span;
// a bold or centred first line (a heading) gives its font but not its size.
TEST(RtfRenderHtml, BodyTakesTheFirstTextsFont) {
  // The body takes Courier New at 10pt from \f1\fs20. \plain goes back to the document's default,
  // Arial at 12pt, which now differs from the body and therefore needs a span.
  const std::string html =
      U8(RenderRtfAsHtml(WithHeader("\\f1\\fs20 first {\\fs28 big}\\par\\plain plain\\par")));
  EXPECT_NE(html.find("<body style=\"font-family:'Courier New',monospace;font-size:10pt\">\n"
                      "<p>first <span style=\"font-family:'Courier New',monospace;font-size:14pt\">"
                      "big</span></p>\n<p><span style=\"font-family:'Arial',sans-serif;"
                      "font-size:12pt\">plain</span></p>"),
            std::string::npos)
      << html;
  // \fs40 would be 20pt. Taken over by the body, the size of a title would become the base for the
  // whole document.
  const std::string heading = U8(RenderRtfAsHtml(WithHeader("\\qc\\fs40 Title\\par\\pard text")));
  EXPECT_NE(heading.find("<body style=\"font-family:'Arial',sans-serif;font-size:12pt\">"),
            std::string::npos)
      << heading;
}

TEST(RtfRenderHtml, EncapsulatedTextIsEscaped) {
  // \par turns into a bare line feed, which shows as a line break because the <div> is set to
  // pre-wrap.
  EXPECT_EQ(U8(RenderRtfAsHtml("{\\rtf1\\fromtext <b>&\\par x}")),
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>"
            "<div style=\"white-space:pre-wrap\">&lt;b&gt;&amp;\nx</div></body></html>\n");
}

// --- Hostile shapes -----------------------------------------------------------------

TEST(RtfRenderHostile, DeepGroupsAreReadFlat) {
  // A reader that called itself for each group could run out of stack at this depth.
  std::string rtf = "{\\rtf1 ";
  for (int i = 0; i < 100000; ++i) rtf += "{\\b ";
  rtf += "deep";
  // Most groups stay open: the document ends unterminated.
  for (int i = 0; i < 10; ++i) rtf += "}";
  EXPECT_EQ(U8(RenderRtfAsText(rtf)), "deep");
  // Only the presence of the text is checked here, not the markup around it.
  EXPECT_NE(BodyOf(RenderRtfAsHtml(rtf)).find("deep"), std::string::npos);
}

TEST(RtfRenderHostile, DeepGroupsOfADestinationStayInIt) {
  // Groups beyond the limit inside the font table are still font table.
  std::string rtf = "{\\rtf1{\\fonttbl";
  // One brace opens the document, one the font table, and kRtfMaxGroupDepth + 10 more follow. The
  // closing loop runs one time more than this one and so ends the font table as well. Groups
  // beyond the limit must still be counted: otherwise the braces would no longer pair up, and
  // "text" would not land at document level.
  for (size_t i = 0; i < kRtfMaxGroupDepth + 10; ++i) rtf += "{";
  rtf += "\\f0 Arial;";
  for (size_t i = 0; i < kRtfMaxGroupDepth + 11; ++i) rtf += "}";
  rtf += "text}";
  EXPECT_EQ(U8(RenderRtfAsText(rtf)), "text");
}

TEST(RtfRenderHostile, HugeUnicodeSkipEndsAtTheGroup) {
  // The skip runs over the words and the \par up to the closing brace. The count belongs to the
  // group, so "after" is not touched.
  EXPECT_EQ(U8(RenderRtfAsText("{\\rtf1{\\uc2147483647\\u8364 swallowed\\par also}after}")),
            "€after");
  EXPECT_EQ(U8(RenderRtfAsText("{\\rtf1\\uc-5\\u8364 x}")), "€x");
}

TEST(RtfRenderHostile, BinaryBeyondTheInput) {
  // A length beyond the input takes what is left, so "xyz" counts as binary data and not as text.
  // A negative length takes nothing.
  EXPECT_EQ(U8(RenderRtfAsText("{\\rtf1 a\\bin99999999 xyz")), "a");
  EXPECT_EQ(U8(RenderRtfAsText("{\\rtf1 a\\bin-5 b}")), "ab");
  // The length doesn't fit into 32 signed bits. The four bytes that are there still make up the
  // picture, though neither group is closed.
  const std::string html = U8(RenderRtfAsHtml("{\\rtf1{\\pict\\pngblip\\bin4000000000 \x89PNG"));
  EXPECT_NE(html.find("data:image/png;base64,iVBORw=="), std::string::npos);
}

TEST(RtfRenderHostile, EscapesCutByTheEnd) {
  // The check covers the first character only: text before the broken escape has to survive, and
  // what becomes of the rest is left open.
  for (const char* rtf : {"{\\rtf1 a\\'", "{\\rtf1 a\\'4", "{\\rtf1 a\\", "{\\rtf1 a\\'zz"}) {
    EXPECT_EQ(U8(RenderRtfAsText(rtf))[0], 'a') << rtf;
  }
  // With bad digits the \' is dropped and the two characters are read as text. RtfToHtml raises
  // EConvertError in the same case.
  EXPECT_EQ(U8(RenderRtfAsText("{\\rtf1 a\\'zz}")), "azz");
}

TEST(RtfRenderHostile, UnterminatedGroupsAreClosed) {
  // The field result, the bold group and the table row are all open when the input ends. The
  // output still closes each element, innermost first: span, link, paragraph, cell, row, table.
  const std::string html = BodyOf(RenderRtfAsHtml(
      "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://a/\"}{\\fldrslt{\\b\\trowd\\intbl x"));
  EXPECT_EQ(html,
            "<table>\n<tr><td><p><a href=\"http://a/\"><span style=\"font-weight:bold\">x</span>"
            "</a></p>\n</td></tr>\n</table>\n");
}

TEST(RtfRenderHostile, OutputStaysWithinItsBound) {
  // Each of these is short input that asks for much markup.
  for (const char* unit : {"{\\b\\i\\ul\\strike\\cf1\\highlight2\\f1\\fs99 x}", "\\intbl\\cell",
                           "\\qc\\par", "{\\pntext 1.}\\par", "\\trowd\\intbl\\cell\\row"}) {
    // The header group is never closed. \qc\par shows the growth: 7 bytes ask for an empty centred
    // paragraph of 38 characters, <p style="text-align:center"><br></p> and its line end.
    std::string rtf = std::string(kHeader);
    while (rtf.size() < 200000) rtf += unit;
    // The bound grows with the input and has a fixed part for short documents. The HTML check
    // allows 1024 units on top of it, the text check none.
    const size_t bound = rtf.size() * kRtfRenderOutputFactor + kRtfRenderOutputSlack;
    EXPECT_LE(RenderRtfAsHtml(rtf).size(), bound + 1024) << unit;
    EXPECT_LE(RenderRtfAsText(rtf).size(), bound) << unit;
  }
}

// Text counts only inside a group, so plain words give nothing. The HTML rendering still produces
// its frame, with an empty body.
TEST(RtfRenderHostile, NotRtfAtAll) {
  EXPECT_EQ(RenderRtfAsText(""), u"");
  EXPECT_EQ(RenderRtfAsText("plain words"), u"");
  EXPECT_EQ(DeEncapsulateRtf("}}}{"), u"");
  // The length is given because a string made from the bare literal would be empty.
  EXPECT_EQ(BodyOf(RenderRtfAsHtml(std::string("\0\0\0", 3))), "");
}

// --- Tokens ---------------------------------------------------------------------------

TEST(RtfTokenizer, WordsParametersAndTheirBlank) {
  // Covers the token kinds in one pass, so each check depends on the tokens before it having ended
  // in the right place. The blank after -20 belongs to \fs, which is why the next text is "x" and
  // not " x".
  RtfTokenizer tokens("\\fs-20 x\\b\\'4a\\*\\abcdefghijklmnopqrstuvwxyzabcdefghijkl99999999999 ");
  RtfToken t = tokens.Next();
  EXPECT_EQ(t.kind, RtfTokenKind::kControlWord);
  EXPECT_EQ(t.word, "fs");
  EXPECT_TRUE(t.has_parameter);
  EXPECT_EQ(t.parameter, -20);
  t = tokens.Next();
  EXPECT_EQ(t.kind, RtfTokenKind::kText);
  EXPECT_EQ(t.text, "x");
  t = tokens.Next();
  EXPECT_EQ(t.word, "b");
  // A missing parameter is told apart from a given one, so \b can mean "on" where \b0 means "off".
  EXPECT_FALSE(t.has_parameter);
  t = tokens.Next();
  EXPECT_EQ(t.kind, RtfTokenKind::kHexByte);
  EXPECT_EQ(t.byte, 0x4A);
  t = tokens.Next();
  EXPECT_EQ(t.kind, RtfTokenKind::kControlSymbol);
  EXPECT_EQ(t.symbol, '*');
  t = tokens.Next();
  // The 38 letters come back as a word of kRtfMaxWordLength.
  EXPECT_EQ(t.word.size(), kRtfMaxWordLength);
  // A parameter too large for 32 bits stops at the maximum instead of wrapping round to some other
  // number.
  EXPECT_EQ(t.parameter, INT32_MAX);
  // The blank at the end was taken by the last control word, so no text token comes before the
  // end.
  EXPECT_EQ(tokens.Next().kind, RtfTokenKind::kEnd);
}

}  // namespace
}  // namespace kx
