// De-encapsulation of HTML from RTF bodies.
#include "codepage/rtf_html.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/exception.h"

namespace kx {
namespace {

// An encapsulated body: the header, a doctype tag destination, then `body`.
std::string Encapsulated(const std::string& body) {
  return "{\\rtf1\\ansi\\fromhtml1 {\\fonttbl{\\f0 Arial;}}"
         "{\\*\\htmltag241 <!DOCTYPE html PUBLIC>}" +
         body + "}";
}

// What RtfToHtml makes of Encapsulated(body): the doctype with the blank after its number.
std::string Html(const std::string& body_html) { return " <!DOCTYPE html PUBLIC>" + body_html; }

TEST(RtfToHtmlTest, NotEncapsulatedGivesEmptyText) {
  const std::string cases[] = {
      "",
      "{\\rtf1\\ansi hello}",
      "{\\rtf1\\ansi\\fromhtml1 <html lang=en> no tag destination}",
      "{\\rtf1\\ansi {\\*\\htmltag1 <html lang=en>}}",  // no \fromhtml
      // A bare "<html>" without a document type does not qualify.
      "{\\rtf1\\fromhtml1 {\\*\\htmltag19 <html>}{\\*\\htmltag50 <body>}x}",
      "{\\rtf1\\fromhtml1 {\\*\\htmltag19 <!DOCTYPE html>}}",
  };
  for (const auto& rtf : cases) EXPECT_EQ(RtfToHtml(rtf), "") << rtf;
}

TEST(RtfToHtmlTest, EachQualifyingMarker) {
  for (const std::string marker : {"<!DOCTYPE html ", "<!DOCTYPE HTML ", "<html "}) {
    const std::string rtf = "{\\rtf1\\fromhtml1 {\\*\\htmltag1 " + marker + "x>}}";
    EXPECT_EQ(RtfToHtml(rtf), " " + marker + "x>") << marker;
  }
}

TEST(RtfToHtmlTest, Filter) {
  const struct {
    std::string body;
    std::string html;
  } cases[] = {
      // The blank after the tag number stays, text between destinations too.
      {"{\\*\\htmltag84 <b>}hello", " <b>hello"},
      {"{\\*\\htmltag84 <b>}\\htmlrtf x\\htmlrtf0 {\\*\\htmltag92 </b>}", " <b> x  </b>"},
      // Nested braces are not counted: the first "}" closes the destination.
      {"{\\*\\htmltag4 {a}b}c", " abc"},
      {"\\par x", "\r\n x"},
      {"\\pard x", "\r\n x"},
      {"\\'e9", "\xE9"},
      {"\\'E9\\'41", "\xE9" "A"},
      {"\\{", "{"},
      {"\\}", "}"},
      {"{", ""},
      {"a}b", "ab"},
      {"\\~", ""},
      {"\\tab", "\t"},
      {"\\fs20 x", " x"},
      {"\\li720 x", "720 x"},
      {"\\b0 x", "0 x"},
      {"\\bin x", "in x"},
      {"\\f1 \\f x", " \\f x"},        // "\f" needs a digit
      {"\\lang1033 \\lang x", " \\lang x"},
      {"\\htmlrtf {\\par }\\htmlrtf0", " \r\n "},
      {"\\field{\\*\\fldinst x}\\htmlrtf0 y", " y"},
      {"\\field no more htmlrtf", ""},
      {"\\line\\qc\\qj\\uldb\\ul\\*\\background!", "!"},
      {"\\ulnone", "none"},
      {"\\viewkind4\\highlight12\\cf3\\plain!", "!"},
      {"\\*\\shpinst\\shp\\sp!", "!"},
      {"{\\*\\bkmkstart name}x", "x"},
      {"{\\sn shapeName}{\\sv 1}y", "y"},
      {"{\\*\\pn list\r\nrest}", "\r\nrest"},
      {"\\chbrdr x", " x"},
      {"{\\chbrdr x}y", "y"},
      {"\\unknown7 word", "\\unknown7 word"},
      {"\\ x", "\\ x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RtfToHtml(Encapsulated(c.body)), Html(c.html)) << c.body;
  }
}

TEST(RtfToHtmlTest, EscapeWithoutTwoHexDigitsRaises) {
  for (const std::string body : {"\\'zz", "\\'4", "\\'4g", "\\'"}) {
    EXPECT_THROW(RtfToHtml(Encapsulated(body)), EConvertError) << body;
  }
  // At the very end of the text, where nothing follows to read.
  EXPECT_THROW(RtfToHtml("{\\rtf1\\fromhtml1 {\\*\\htmltag1 <html >}\\'"), EConvertError);
  EXPECT_THROW(RtfToHtml("{\\rtf1\\fromhtml1 {\\*\\htmltag1 <html >}\\'a"), EConvertError);
}

TEST(RtfToHtmlTest, OpenerAtTheEndOfTheText) {
  EXPECT_EQ(RtfToHtml("{\\rtf1\\fromhtml1 <html x {\\*\\htmltag"), "");
  EXPECT_EQ(RtfToHtml("{\\rtf1\\fromhtml1 <html x {\\*\\htmltag12"), "");
}

TEST(MatchControlWordTest, Cases) {
  const struct {
    std::string s;
    std::string keyword;
    bool skip_digits, need_digit;
    size_t pos;
    bool matches;
    size_t pos_after;
  } cases[] = {
      {"\\fs20x", "\\fs", true, false, 1, true, 6},
      {"\\fs20x", "\\fs", false, false, 1, true, 4},
      {"\\fs-20", "\\fs", true, false, 1, true, 4},  // a minus sign is not skipped
      {"\\fsx", "\\fs", true, true, 1, false, 1},
      {"\\f", "\\f", true, true, 1, false, 1},       // the digit is missing at the end
      {"ab\\f2", "\\f", true, true, 3, true, 6},
      {"ab\\F2", "\\f", true, true, 3, false, 3},    // letter case counts
      {"\\f2", "\\f", true, true, 2, false, 2},
      {"\\f2", "\\f", true, true, 0, false, 0},
      {"\\f2", "\\f", true, true, 9, false, 9},
      {"\\f2", "\\f2x", false, false, 1, false, 1},
  };
  for (const auto& c : cases) {
    size_t pos = c.pos;
    EXPECT_EQ(MatchControlWord(c.s, c.keyword, c.skip_digits, c.need_digit, pos), c.matches)
        << c.s << " " << c.keyword;
    EXPECT_EQ(pos, c.pos_after) << c.s << " " << c.keyword;
  }
}

TEST(SkipDestinationTest, Cases) {
  const struct {
    std::string s;
    std::string keyword;
    size_t pos;
    bool matches;
    size_t pos_after;
  } cases[] = {
      {"\\li720", "\\li", 1, true, 4},         // digits are not skipped
      {"{\\li720 x}y", "\\li", 2, true, 10},   // a group is skipped up to its "}"
      {"{\\sn a\rb}", "\\sn", 2, true, 7},     // ... or a CR
      {"{\\sn a\nb}", "\\sn", 2, true, 7},     // ... or a LF
      {"{\\sn abc", "\\sn", 2, true, 9},       // ... or the end
      {"x\\sn", "\\sv", 2, false, 2},
  };
  for (const auto& c : cases) {
    size_t pos = c.pos;
    EXPECT_EQ(SkipDestination(c.s, c.keyword, pos), c.matches) << c.s;
    EXPECT_EQ(pos, c.pos_after) << c.s;
  }
}

}  // namespace
}  // namespace kx
