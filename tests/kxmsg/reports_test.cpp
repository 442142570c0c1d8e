// The text, HTML and XML reports over trees built in code: the exact lines of each report
// with and without the property tree, the encoding they are written in and declare,
// escaping of everything that comes from the message, what XML cannot hold, the reuse of
// the message's HTML body, the date format, and the file forms.
#include "kxmsg/reports.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "kxmsg/KXMSGCnst.h"
#include "kxmsg/message.h"
#include "kxmsg/property.h"
#include "platform/ansi.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/tree_builder.h"

namespace kx {
namespace {

using test::ScopedEnvironment;
using test::TreeBuilder;

// A std::string, so that expected reports can be built with + between string literals.
const std::string kBanner = kGeneratorBanner;

// The environment of a process whose LC_TIME is the C locale: English names.
ScopedEnvironment EnglishDates() {
  // LC_ALL outranks LC_TIME, so a value inherited from the shell has to go or it would decide the
  // names. Callers keep the result in a local for the rest of the test.
  return ScopedEnvironment{{"LC_ALL", nullptr}, {"LC_TIME", "C"}, {"LANG", nullptr}};
}

// Runs the writers on the property tree of a message built anew for each test. Tests fill the tree
// through a builder, then compare the bytes a writer leaves in a memory stream.
class ReportsTest : public ::testing::Test {
 protected:
  // The code page is shared by the whole process. Without this reset a test that switched to 1252
  // would make later tests, which expect UTF-8, fail.
  void TearDown() override { SetSystemAnsiCodePage(kDefaultAnsiCodePage); }

  TMSGProperties& Root() { return message_.Properties(); }
  // Builders hold no tree of their own: a second one appends to the same root, which lets a test
  // add properties after BuildSample.
  TreeBuilder Builder() { return TreeBuilder(Root()); }

  // Subject, sender with address, one recipient, a date, a two-line plain body.
  void BuildSample() {
    TreeBuilder root = Builder();
    root.Text(0x0037001F, u"Quarterly figures")
        .Text(0x0042001F, u"Ann Lee")
        .Text(0x0C1F001F, u"ann@example.com")
        .Text(0x0E04001F, u"Bob")
        .Date(0x00390040, EncodeDateTime({2026, 12, 4, 9, 5, 3, 0}))
        .Text(0x1000001F, u"Line one\r\nLine two");
    root.Recipient(u"Bob", u"bob@example.org");
  }

  std::string Text(bool all) { return Write(&TMSGProperties::WriteText, all); }
  std::string Html(bool all) { return Write(&TMSGProperties::WriteHTML, all); }
  std::string Xml(bool all) { return Write(&TMSGProperties::WriteXML, all); }

  // The writers share one signature, so a member pointer picks the report. The stream starts
  // empty, and its bytes are therefore the report and nothing else.
  std::string Write(void (TMSGProperties::*write)(TStream*, bool) const, bool all) {
    TMemoryStream stream;
    (Root().*write)(&stream, all);
    return stream.Bytes();
  }

  TKXMessage message_;
};

// Splits at CR LF pairs, so a lone CR or LF stays inside its line. "a\r\n\r\nb\r\n" gives "a", ""
// and "b".
std::vector<std::string> Lines(const std::string& report) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = report.find("\r\n"); end != std::string::npos;
       end = report.find("\r\n", start)) {
    lines.push_back(report.substr(start, end - start));
    start = end + 2;
  }
  // By now start is just past the last CR LF. Text left after it fails the check here and is
  // missing from the result, so a cut last line cannot slip by unnoticed.
  EXPECT_EQ(start, report.size()) << "the report does not end in CR LF";
  return lines;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// --- All three ---------------------------------------------------------------------------

TEST_F(ReportsTest, EveryWriterRaisesWithoutAStream) {
  BuildSample();
  // The message is part of what is checked, which EXPECT_THROW cannot see, hence the explicit try.
  // The failure after the call catches a writer that returns normally.
  for (auto write :
       {&TMSGProperties::WriteText, &TMSGProperties::WriteHTML, &TMSGProperties::WriteXML}) {
    for (bool all : {false, true}) {
      try {
        (Root().*write)(nullptr, all);
        ADD_FAILURE() << "no exception";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Stream is not defined");
      }
    }
  }
}

TEST_F(ReportsTest, WritersAppendAtTheStreamPosition) {
  BuildSample();
  TMemoryStream stream(std::string("prefix"));
  // Set explicitly, so the test does not depend on where a new stream stands. The 6 bytes of
  // "prefix" and the 5 of "<?xml" make the 11 compared below.
  stream.SetPosition(6);
  Root().WriteXML(&stream, false);
  EXPECT_EQ(stream.Bytes().substr(0, 11), "prefix<?xml");
}

// --- Text report -------------------------------------------------------------------------

TEST_F(ReportsTest, TextReportHoldsTheWellKnownFields) {
  auto env = EnglishDates();
  BuildSample();
  // The whole report is compared, which also fixes the order of the fields and the blank line
  // after the banner. The line end inside the body is written as it stands, so the second body
  // line has no label.
  EXPECT_EQ(Text(false), kBanner +
                             "\r\n\r\n"
                             "From: \"Ann Lee\" <ann@example.com>\r\n"
                             "Sent: Friday, December 04, 2026 09:05:03 am\r\n"
                             "To: Bob <bob@example.org>\r\n"
                             "Subject: Quarterly figures\r\n"
                             "Body: Line one\r\nLine two\r\n");
}

TEST_F(ReportsTest, AMessageWithoutDateHasNoSentLine) {
  Builder().Text(0x0037001F, u"No date");
  // A missing date drops the line and its label rather than leaving an empty one. The XML report
  // is not asked, as it has no date element even for a message with a date.
  EXPECT_FALSE(Contains(Text(false), "Sent:"));
  EXPECT_FALSE(Contains(Html(false), "Sent:"));
  EXPECT_FALSE(Contains(Html(true), "Sent:"));
}

TEST_F(ReportsTest, TextReportListsThePropertiesDepthFirst) {
  TreeBuilder root = Builder();
  root.Text(0x0037001E, u"Hi");
  // Child returns a builder for the new node's own list, while Text and Int return the level they
  // were called on. The 0x0E070003 entry thus lands two levels down and is expected with four
  // spaces of indent.
  TreeBuilder child = root.Child(0x37000000);
  child.Text(0x3707001F, u"a.txt");
  child.Child(0x3701000D).Int(0x0E070003, 1);
  root.Int(0x0E080003, 42);
  const std::vector<std::string> lines = Lines(Text(true));
  const std::vector<std::string> expected = {
      "Properties:",
      "",
      "Category\tTagID\tValue",
      "mpcEnvelope\t0x0037001E\t\"Hi\"",
      "mpcAttachment\t0x37000000\t\"\"",
      "  mpcAttachment\t0x3707001F\t\"a.txt\"",
      "  mpcAttachment\t0x3701000D\t\"\"",
      "    mpcNonTransmittable\t0x0E070003\t\"1\"",
      "mpcNonTransmittable\t0x0E080003\t\"42\"",
  };
  // The fields come first and are not under test here, so the comparison takes the last lines.
  // This check has to stop the test, since otherwise the iterator below would go back beyond the
  // first line.
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(expected.size()), lines.end()),
            expected);
}

TEST_F(ReportsTest, TextIsWrittenInTheLibrarysEncoding) {
  Builder().Text(0x0037001F, u"Привет café \U0001F600").Text(0x1000001F, u"naïve");
  // UTF-8 by default, supplementary characters as one four-byte sequence.
  const std::string utf8 = Text(false);
  EXPECT_TRUE(Contains(utf8,
                       "Subject: \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 caf\xC3\xA9 "
                       "\xF0\x9F\x98\x80\r\n"));
  EXPECT_TRUE(Contains(utf8, "Body: na\xC3\xAFve\r\n"));
  // Under windows-1252 what the code page has is its byte, the rest a question mark (one
  // for each UTF-16 unit).
  ASSERT_TRUE(SetSystemAnsiCodePage(1252));
  const std::string ansi = Text(false);
  EXPECT_TRUE(Contains(ansi, "Subject: ?????? caf\xE9 ??\r\n")) << ansi;
}

TEST_F(ReportsTest, UnpairedSurrogatesNeverMakeInvalidUtf8) {
  // A high surrogate followed by a letter has no partner and no UTF-8 form, so U+FFFD, the bytes
  // EF BF BD, takes its place.
  Builder().Text(0x0037001F, std::u16string(u"a") + char16_t(0xD800) + u"b");
  const std::string text = Text(true);
  Utf8Counts counts;
  // The decoded text is dropped and the count of bad sequences is what matters. Writing with the
  // properties covers the value's row as well as the subject line.
  Utf8ToUtf16(text, &counts);
  EXPECT_EQ(counts.bad, 0u);
  EXPECT_TRUE(Contains(text,
                       "Subject: a\xEF\xBF\xBD"
                       "b"));
}

// --- Date format -------------------------------------------------------------------------

TEST_F(ReportsTest, DatesUseTwelveHourClockWithEnglishNames) {
  auto env = EnglishDates();
  // Picked for the edges of the 12-hour clock: midnight is 12 am, half past noon stays 12 pm, and
  // 13:01:02 becomes 01:01:02 pm. The others add a leap day and year 1, which is padded to four
  // digits.
  const struct {
    DateFields fields;
    const char* text;
  } cases[] = {
      {{2026, 12, 4, 9, 5, 3, 0}, "Friday, December 04, 2026 09:05:03 am"},
      {{2024, 2, 29, 0, 0, 0, 0}, "Thursday, February 29, 2024 12:00:00 am"},
      {{1999, 7, 18, 12, 30, 59, 0}, "Sunday, July 18, 1999 12:30:59 pm"},
      {{1, 1, 1, 23, 59, 59, 0}, "Monday, January 01, 0001 11:59:59 pm"},
      {{2001, 5, 12, 13, 1, 2, 0}, "Saturday, May 12, 2001 01:01:02 pm"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(FormatReportDate(EncodeDateTime(c.fields))), c.text) << c.text;
  }
  // Dates count days from 1899-12-30, which puts the first day of year 1 at -693593. A value below
  // that gives an empty string instead of an exception.
  EXPECT_EQ(FormatReportDate(-700000), u"");  // before year 1
}

TEST_F(ReportsTest, ALocaleTheSystemLacksGivesEnglishNames) {
  for (const char* name : {"xx_YY.UTF-8", "de_DE.UTF-8@nonexistent", ""}) {
    // An empty LC_TIME counts as unset and hands the choice to LANG, so LANG names a missing
    // locale too. The object belongs to one pass of the loop, which keeps the names from mixing.
    ScopedEnvironment env{{"LC_ALL", nullptr}, {"LC_TIME", name}, {"LANG", "zz_ZZ"}};
    EXPECT_EQ(Utf16ToUtf8(FormatReportDate(EncodeDateTime({2026, 3, 2, 8, 0, 0, 0}))),
              "Monday, March 02, 2026 08:00:00 am")
        << name;
  }
}

// A locale the system has names the days and months in its language. The locale is
// compiled into a folder of the test's own (LOCPATH), so the test needs the locale sources
// and localedef, not an installed German locale.
TEST_F(ReportsTest, ALocaleTheSystemHasNamesDaysAndMonths) {
  // The process id keeps test processes that run side by side out of each other's folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lodrix-locale-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // An output name with a slash makes localedef write to that path instead of the system's locale
  // archive, so no special rights are needed.
  const std::string command =
      "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0 || !std::filesystem::exists(dir / "de_DE.UTF-8")) {
    // GTEST_SKIP returns from the test, so the folder has to be removed before it.
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "localedef or the de_DE locale source is not installed";
  }
  {
    // The inner block ends the environment change before the folder is deleted, so LOCPATH does
    // not outlive the locale it points to.
    ScopedEnvironment env{{"LOCPATH", dir.c_str()},
                          {"LC_ALL", nullptr},
                          {"LC_TIME", "de_DE.UTF-8"},
                          {"LANG", nullptr}};
    // The names are translated, but the order of the parts and the "am" stay as in the English
    // form.
    EXPECT_EQ(Utf16ToUtf8(FormatReportDate(EncodeDateTime({2026, 3, 2, 8, 0, 0, 0}))),
              "Montag, M\xC3\xA4rz 02, 2026 08:00:00 am");
  }
  std::filesystem::remove_all(dir);
}

// --- HTML report -------------------------------------------------------------------------

TEST_F(ReportsTest, GeneratedPageDeclaresTheLibrarysCharset) {
  auto env = EnglishDates();
  BuildSample();
  // The head is compared line by line up to the start of the body, and the rest below as one
  // block. Lines also checks that the page ends in CR LF.
  const std::vector<std::string> lines = Lines(Html(false));
  const std::vector<std::string> expected = {
      "<html>",
      "<head>",
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; base-uri 'none'; "
      "form-action 'none'; "
      "style-src 'unsafe-inline'; img-src data: cid:\">",
      "<meta name=\"GENERATOR\" content=\"" + kBanner + "\">",
      "<title>" + kBanner + "</title>",
      "</head>",
      "",
      "<body>",
      "",
  };
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
  // The header block keeps its inner CR LF; the body's line end becomes a line break.
  const std::string html = Html(false);
  EXPECT_TRUE(Contains(html,
                       "<body>\r\n\r\n"
                       "<div id=\"lodrix-headers\">\r\n"
                       "<p><b>From:</b> &quot;Ann Lee&quot; &lt;ann@example.com&gt;</p>\r\n"
                       "<p><b>Sent:</b> Friday, December 04, 2026 09:05:03 am</p>\r\n"
                       "<p><b>To:</b> Bob &lt;bob@example.org&gt;</p>\r\n"
                       "<p><b>Subject:</b> Quarterly figures</p>\r\n"
                       "</div>\r\n"
                       "<p><b>Body:</b><br> Line one<br>Line two</p>\r\n"
                       "\r\n<p>" +
                           kBanner + "</p>\r\n</body>\r\n</html>\r\n"))
      << html;
  // 65001 is the Windows number for UTF-8. Joining it to "windows-", the way 1252 gives
  // Windows-1252, would declare a charset that browsers do not know.
  EXPECT_FALSE(Contains(html, "windows-65001"));
}

TEST_F(ReportsTest, GeneratedPageUnderAWindowsCodePage) {
  Builder().Text(0x0037001F, u"Caf\u00E9 \u0416").Text(0x1000001F, u"\u00A9 \u20AC");
  ASSERT_TRUE(SetSystemAnsiCodePage(1252));
  const std::string html = Html(false);
  EXPECT_TRUE(Contains(html, "charset=Windows-1252\">"));
  // What 1252 has is its byte; what it lacks is a character reference, never a "?".
  EXPECT_TRUE(Contains(html, "<p><b>Subject:</b> Caf\xE9 &#1046;</p>")) << html;
  EXPECT_TRUE(Contains(html, "<br> \xA9 \x80</p>")) << html;
}

TEST_F(ReportsTest, EveryLineEndOfThePlainBodyBreaksTheLine) {
  // CR LF is one break, and a lone LF or CR is one each. The "\r\r\n" before e is a CR followed by
  // a CR LF, so it makes two breaks and not three.
  Builder().Text(0x1000001F, u"a\r\nb\nc\rd\r\r\ne");
  EXPECT_TRUE(Contains(Html(false), "<br> a<br>b<br>c<br>d<br><br>e</p>"));
}

TEST_F(ReportsTest, PropertiesTableNestsSubPropertiesInARowOfTheirOwn) {
  TreeBuilder root = Builder();
  root.Text(0x0037001E, u"Hi & <bye>");
  root.Child(0x37000000).Text(0x3707001F, u"a.txt");
  root.Text(0x1013001F, u"<html><body>own page</body></html>");  // not used with properties
  const std::string html = Html(true);
  // With properties the HTML body is listed as a value, so its words do occur on the page. The
  // unescaped closing tag is what would show that it had been used as markup.
  EXPECT_FALSE(Contains(html, "own page</body>"));
  // The row of a node with children is followed by a row that spans the three columns and holds an
  // inner table. That table has no heading row of its own, and its rows sit six spaces deeper than
  // the outer ones.
  EXPECT_TRUE(Contains(html,
                       "<p><b>Properties:</b></p>\r\n"
                       "<table border=\"1\">\r\n"
                       "  <tr>\r\n"
                       "    <td>Category</td><td>TagID</td><td>Value</td>\r\n"
                       "  </tr>\r\n"
                       "  <tr>\r\n"
                       "    <td>mpcEnvelope</td>\r\n"
                       "    <td>0x0037001E</td>\r\n"
                       "    <td>Hi &amp; &lt;bye&gt;</td>\r\n"
                       "  </tr>\r\n"
                       "  <tr>\r\n"
                       "    <td>mpcAttachment</td>\r\n"
                       "    <td>0x37000000</td>\r\n"
                       "    <td></td>\r\n"
                       "  </tr>\r\n"
                       "  <tr>\r\n"
                       "    <td colspan=\"3\">\r\n"
                       "      <table border=\"1\">\r\n"
                       "        <tr>\r\n"
                       "          <td>mpcAttachment</td>\r\n"
                       "          <td>0x3707001F</td>\r\n"
                       "          <td>a.txt</td>\r\n"
                       "        </tr>\r\n"
                       "      </table>\r\n"
                       "    </td>\r\n"
                       "  </tr>\r\n"
                       "  <tr>\r\n"
                       "    <td>mpcMessage</td>\r\n"
                       "    <td>0x1013001F</td>\r\n"))
      << html;
}

// Markup in a subject, a name or a value stays text in every report.
TEST_F(ReportsTest, MessageTextCannotAddMarkup) {
  const std::u16string subject = u"<script>alert(1)</script>";
  // The leading quote and bracket would close an attribute or a tag if the name were written
  // unescaped.
  const std::u16string sender = u"\"><img src=x onerror=alert(2)>";
  const std::u16string value = u"</td></tr></table><iframe src='x'>";
  TreeBuilder root = Builder();
  root.Text(0x0037001F, subject).Text(0x0042001F, sender).Text(0x0E04001F, u"</p><b>x");
  root.Text(0x1000001F, u"</p></body><h1>big</h1>").Text(0x8005001F, value);
  // The custom value at 0x8005001F appears only in the property list, so the second pass is the
  // one that tests it. Raw markup is expected in the XML of that pass, which is why the search for
  // it is limited to the first.
  for (bool all : {false, true}) {
    const std::string html = Html(all);
    for (const char* raw : {"<script", "<img", "<iframe", "<h1>", "</p><b>x"}) {
      EXPECT_FALSE(Contains(html, raw)) << raw << " in\n" << html;
    }
    EXPECT_TRUE(Contains(html, "&lt;script&gt;alert(1)&lt;/script&gt;"));
    const std::string xml = Xml(all);
    if (all) {
      // In a character-data section markup is text already.
      EXPECT_TRUE(Contains(xml, "<VALUE><![CDATA[</td></tr></table><iframe src='x'>]]>"));
    } else {
      for (const char* raw : {"<script", "<img", "<h1>", "</p><b>x"}) {
        EXPECT_FALSE(Contains(xml, raw)) << raw << " in\n" << xml;
      }
    }
  }
  // The same through the header block of a page that frames an HTML body.
  root.Text(0x1013001F, u"<html><head><meta charset=utf-8></head><body>Hi</body></html>");
  const std::string page = Html(false);
  EXPECT_FALSE(Contains(page, "<script"));
  EXPECT_FALSE(Contains(page, "<img"));
  EXPECT_TRUE(Contains(page, "<p><b>Subject:</b> &lt;script&gt;alert(1)&lt;/script&gt;</p>"));
}

// The message's own HTML body is shown in a frame of the report's page: cleaned, in a
// sandbox that runs nothing, under a policy that loads nothing remote. The header block
// stays outside the frame, where the body cannot reach it.
std::string SrcdocOf(const std::string& page) {
  const std::string open = "srcdoc=\"";
  const size_t start = page.find(open);
  // An empty result satisfies a check that something is absent, so callers also look for text that
  // must be in the frame.
  if (start == std::string::npos) return {};
  // A quote inside the body is escaped, so the first bare one ends the attribute.
  const size_t end = page.find('"', start + open.size());
  std::string value = page.substr(start + open.size(), end - start - open.size());
  // Undo the attribute's escapes, as a browser reads it.
  const std::pair<std::string, std::string> references[] = {
      {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  std::string out;
  // One pass from left to right, so the output of a replacement is not read again: "&amp;lt;"
  // becomes "&lt;" and not "<". Numeric references such as "&#1046;" are copied unchanged, which
  // the code page test relies on.
  for (size_t i = 0; i < value.size();) {
    bool replaced = false;
    for (const auto& [reference, c] : references) {
      if (value.compare(i, reference.size(), reference) == 0) {
        out += c;
        i += reference.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += value[i++];
  }
  return out;
}

TEST_F(ReportsTest, HtmlBodyIsFramedBelowTheHeaderBlock) {
  auto env = EnglishDates();
  BuildSample();
  // The body brings its own charset and title to show that neither reaches the head of the
  // report's page. It joins the plain body from BuildSample, so the test also settles which of the
  // two is shown.
  Builder().Text(0x1013001F,
                 u"<html><head><meta charset=windows-1252><title>own</title></head>"
                 u"<body bgcolor=\"#ffffff\"><p>Caf\u00E9 \"quoted\" &amp; more</p></body></html>");
  const std::string html = Html(false);
  const std::vector<std::string> lines = Lines(html);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[2], "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
  EXPECT_EQ(lines[3],
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; base-uri "
            "'none'; form-action 'none'; "
            "style-src 'unsafe-inline'; img-src data: cid:\">");
  EXPECT_EQ(lines[5], "<title>" + kBanner + "</title>");
  EXPECT_TRUE(Contains(html,
                       "<div id=\"lodrix-headers\">\r\n"
                       "<p><b>From:</b> &quot;Ann Lee&quot; &lt;ann@example.com&gt;</p>\r\n"
                       "<p><b>Sent:</b> Friday, December 04, 2026 09:05:03 am</p>\r\n"
                       "<p><b>To:</b> Bob &lt;bob@example.org&gt;</p>\r\n"
                       "<p><b>Subject:</b> Quarterly figures</p>\r\n"
                       "</div>\r\n"
                       "<iframe id=\"lodrix-body\" sandbox=\"\" title=\"Message body\" srcdoc=\""))
      << html;
  // The plain body is not shown beside the HTML one.
  EXPECT_FALSE(Contains(html, "Line one"));
  const std::string frame = SrcdocOf(html);
  // The accent is expected as two UTF-8 bytes although the body declares windows-1252: the text is
  // written in the report's encoding.
  EXPECT_TRUE(Contains(frame, "Caf\xC3\xA9")) << frame;
  EXPECT_TRUE(Contains(frame, "more")) << frame;
  // The old declaration has to go, because it would contradict the encoding the frame is now
  // written in.
  EXPECT_FALSE(Contains(frame, "windows-1252")) << frame;
}

TEST_F(ReportsTest, FramedBodyRunsAndFetchesNothing) {
  Builder().Text(0x1013001F,
                 u"<html><head><base href=\"http://evil.example/\"><meta http-equiv=refresh "
                 u"content=\"0;url=http://evil.example/\"></head><body onload=\"steal()\">"
                 u"<script>document.title='PWNED'</script>"
                 u"<img src=\"http://tracker.example/pixel.gif\">text</body></html>");
  for (const std::string& page : {Html(false)}) {
    // The search runs on the decoded attribute. On the page itself a leftover tag would start with
    // "&lt;" and the raw strings below would not match it.
    const std::string frame = SrcdocOf(page);
    for (const char* raw : {"<script", "onload=", "<base", "http-equiv=refresh",
                            "http://tracker.example", "http://evil.example"}) {
      EXPECT_FALSE(Contains(frame, raw)) << raw << " in\n" << frame;
    }
    // The cleaning must keep the readable text. This also rules out that the checks above passed
    // on an empty frame.
    EXPECT_TRUE(Contains(frame, "text"));
  }
}

TEST_F(ReportsTest, FramedBodyUnderAWindowsCodePage) {
  Builder().Text(0x1013001F, u"<meta charset=\"utf-8\"><body title=\"\u0416\">\u00E9\u0416</body>");
  // The switch comes after the body is stored and before the page is written. The charset=utf-8
  // inside the body has no say in the output.
  ASSERT_TRUE(SetSystemAnsiCodePage(1252));
  const std::string html = Html(false);
  EXPECT_TRUE(Contains(html, "charset=Windows-1252\">"));
  // What 1252 has is its byte; what it lacks is a character reference inside the attribute.
  EXPECT_TRUE(Contains(SrcdocOf(html), "\xE9&#1046;")) << html;
}

TEST_F(ReportsTest, FramedBodyFromBytesInTheMessagesCodePage) {
  // An 8-bit HTML body of a windows-1251 message: its bytes are read in that code page and
  // written in the report's.
  TreeBuilder root = Builder();
  // This property gives the code page in which the message's 8-bit text is read. CF F0 E8 are
  // three Cyrillic letters in 1251 and accented Latin ones in 1252, so a wrong choice would show
  // in the UTF-8 bytes expected below.
  root.Int(0x3FFD0003, 1251);
  root.Bytes(0x10130102, "<meta charset=windows-1251><body>\xCF\xF0\xE8</body>");
  EXPECT_TRUE(Contains(SrcdocOf(Html(false)), "\xD0\x9F\xD1\x80\xD0\xB8"));
}

// --- XML report --------------------------------------------------------------------------

TEST_F(ReportsTest, XmlReportHoldsTheWellKnownFields) {
  BuildSample();
  // The sample has a date, yet no element holds it, so this test needs no fixed locale. Quotes and
  // angle brackets in the fields are escaped, while the line end of the body stays a raw CR LF.
  EXPECT_EQ(Xml(false),
            "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n"
            "<!-- " +
                kBanner +
                " -->\r\n"
                "<DATAPACKET Version=\"2.0\">\r\n"
                "<MESSAGE>\r\n"
                "<GENERAL>\r\n"
                "  <FROM>&quot;Ann Lee&quot; &lt;ann@example.com&gt;</FROM>\r\n"
                "  <TO>Bob &lt;bob@example.org&gt;</TO>\r\n"
                "  <SUBJECT>Quarterly figures</SUBJECT>\r\n"
                "  <BODY>Line one\r\nLine two</BODY>\r\n"
                "</GENERAL>\r\n"
                "</MESSAGE></DATAPACKET>\r\n");
}

TEST_F(ReportsTest, XmlPropertiesNestSubPropertiesAsSiblings) {
  TreeBuilder root = Builder();
  root.Child(0x37000000).Text(0x3707001F, u"a.txt");
  root.Text(0x0037001E, u"Hi");
  const std::string xml = Xml(true);
  // SUBPROPERTIES follows the PROPERTY it belongs to instead of sitting inside it, so a reader has
  // to pair it with the element before. The second property has no children and gets no such
  // element.
  EXPECT_TRUE(Contains(xml,
                       "<PROPERTIES>\r\n"
                       "  <PROPERTY TAGID=\"0x37000000\">\r\n"
                       "  <CATEGORY>mpcAttachment</CATEGORY>\r\n"
                       "  <VALUE><![CDATA[]]></VALUE>\r\n"
                       "  </PROPERTY>\r\n"
                       "  <SUBPROPERTIES>\r\n"
                       "    <PROPERTY TAGID=\"0x3707001F\">\r\n"
                       "    <CATEGORY>mpcAttachment</CATEGORY>\r\n"
                       "    <VALUE><![CDATA[a.txt]]></VALUE>\r\n"
                       "    </PROPERTY>\r\n"
                       "  </SUBPROPERTIES>\r\n"
                       "  <PROPERTY TAGID=\"0x0037001E\">\r\n"
                       "  <CATEGORY>mpcEnvelope</CATEGORY>\r\n"
                       "  <VALUE><![CDATA[Hi]]></VALUE>\r\n"
                       "  </PROPERTY>\r\n"
                       "</PROPERTIES>\r\n"
                       "</MESSAGE></DATAPACKET>\r\n"))
      << xml;
}

// What XML 1.0 cannot hold, in a value and in a field.
TEST_F(ReportsTest, XmlStaysWellFormedForAnyValue) {
  // A section cannot contain its own end mark, so "]]>" is split: the brackets close one section
  // and the ">" opens the next. Characters that XML 1.0 forbids become visible text, %01 for a
  // control and %uDC00 for a lone surrogate. Tab, CR, LF and 0x7F are allowed and stay. In the
  // surrogate case the low half comes before the high one, so the two do not form a pair.
  const struct {
    const char* name;
    std::u16string value;
    std::string cdata;  // what the VALUE element holds
  } cases[] = {
      {"end of section", u"a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
      {"twice, and brackets around", u"]]]>]]>", "<![CDATA[]]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
      {"brackets without >", u"]] ]>", "<![CDATA[]] ]>]]>"},
      {"zero and controls", std::u16string(u"a\0b\x01\x1F\t\r\n\x7F", 9),
       "<![CDATA[a%00b%01%1F\t\r\n\x7F]]>"},
      {"unpaired surrogates and non-characters",
       std::u16string{u'x', char16_t(0xDC00), char16_t(0xD83D), u'y', char16_t(0xFFFE),
                      char16_t(0xFFFF)},
       "<![CDATA[x%uDC00%uD83Dy%uFFFE%uFFFF]]>"},
      {"a pair is one character", u"\U0001F600", "<![CDATA[\xF0\x9F\x98\x80]]>"},
  };
  TreeBuilder root = Builder();
  root.Bytes(0x80010102, "");
  // One node takes each value in turn, so the tree keeps a single property. The tag stays binary
  // while the value is text: the writer goes by the text of the value.
  TMSGProperty* node = root.Last();
  for (const auto& c : cases) {
    node->SetValue(Variant::FromText(c.value));
    // The line's indent and its CR LF are part of the match, so nothing extra can stand before or
    // after the sections.
    EXPECT_TRUE(Contains(Xml(true), "  <VALUE>" + c.cdata + "</VALUE>\r\n")) << c.name;
  }
  // A binary value reads as text with every byte, zeros included.
  node->SetValue(Variant::FromBytes(std::string("\0\x01]]>", 5)));
  EXPECT_TRUE(Contains(Xml(true), "<VALUE><![CDATA[%00%01]]]]><![CDATA[>]]></VALUE>"));

  // The fields are escaped text, with the same visible forms (their text ends at a zero).
  Root().Clear();
  Builder()
      .Text(0x0037001F, std::u16string(u"it's <a> & ]]> \x1B") + char16_t(0xD800))
      .Text(0x1000001F, u"x\r\ny");
  const std::string xml = Xml(false);
  EXPECT_TRUE(Contains(xml, "<SUBJECT>it&apos;s &lt;a&gt; &amp; ]]&gt; %1B%uD800</SUBJECT>"))
      << xml;
  EXPECT_TRUE(Contains(xml, "<BODY>x\r\ny</BODY>"));
}

TEST_F(ReportsTest, XmlUnderAWindowsCodePage) {
  // The brackets stand on both sides of a character that 1252 lacks. The "]" before it and the
  // "]>" after it end up in different sections, so they do not join into an end mark and need no
  // split of their own.
  Builder().Text(0x0037001F, u"\u00E9\u0416").Text(0x8001001F, u"]\u0416]>\u00E9");
  ASSERT_TRUE(SetSystemAnsiCodePage(1252));
  const std::string xml = Xml(true);
  EXPECT_TRUE(Contains(xml, "encoding=\"Windows-1252\""));
  EXPECT_TRUE(Contains(xml, "<SUBJECT>\xE9&#1046;</SUBJECT>"));
  // A reference is markup: the section closes around it.
  EXPECT_TRUE(Contains(xml, "<VALUE><![CDATA[]]]>&#1046;<![CDATA[]>\xE9]]></VALUE>")) << xml;
}

// --- File forms and errors ---------------------------------------------------------------

class ReportFilesTest : public ReportsTest {
 protected:
  void SetUp() override {
    // Process id and test name together give each test its own folder, even when several run at
    // once.
    dir_ = std::filesystem::temp_directory_path() /
           ("lodrix-reports-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    // The base version must still run, as it resets the code page.
    ReportsTest::TearDown();
  }
  static std::string ReadFile(const std::filesystem::path& path) {
    // Binary mode keeps CR LF as two bytes, which the comparison with the stream's bytes needs. A
    // file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir_;
};

TEST_F(ReportFilesTest, SaveFormsReplaceTheFileWithTheReport) {
  BuildSample();
  const struct {
    void (TMSGProperties::*save)(const std::string&, bool) const;
    void (TMSGProperties::*write)(TStream*, bool) const;
  } forms[] = {{&TMSGProperties::SaveToText, &TMSGProperties::WriteText},
               {&TMSGProperties::SaveToHTML, &TMSGProperties::WriteHTML},
               {&TMSGProperties::SaveToXML, &TMSGProperties::WriteXML}};
  const std::filesystem::path path = dir_ / "report";
  for (const auto& form : forms) {
    for (bool all : {false, true}) {
      // If a save wrote over the old file without truncating it, the rest of the x's would follow
      // the report and the comparison would fail. The temporary stream closes at the end of this
      // statement, before the save opens the file.
      std::ofstream(path) << std::string(100000, 'x');  // longer than any report here
      (Root().*form.save)(path.string(), all);
      EXPECT_EQ(ReadFile(path), Write(form.write, all));
    }
  }
}

TEST_F(ReportFilesTest, AFileThatCannotBeCreatedRaises) {
  // The folder "missing" is not created by the test, and a save is expected to raise rather than
  // create it.
  const std::string path = (dir_ / "missing" / "report.txt").string();
  EXPECT_THROW(Root().SaveToText(path, false), EFCreateError);
  EXPECT_THROW(Root().SaveToHTML(path, true), EFCreateError);
  EXPECT_THROW(Root().SaveToXML(path, false), EFCreateError);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// An accessor that raises stops the report; the lines before it stay in the stream.
TEST_F(ReportFilesTest, WhatWasWrittenBeforeAnErrorStays) {
  // Text under the date tag cannot be converted, so the writer fails at the Sent line. The sender
  // is read before the date, so its line is already complete by then.
  Builder().Text(0x0042001F, u"Ann").Text(0x00390040, u"not a date");
  TMemoryStream stream;
  EXPECT_THROW(Root().WriteText(&stream, false), EVariantError);
  EXPECT_EQ(stream.Bytes(), kBanner + "\r\n\r\nFrom: Ann\r\n");
  const std::string path = (dir_ / "partial.txt").string();
  EXPECT_THROW(Root().SaveToText(path, false), EVariantError);
  // The file keeps the same partial report as the stream. A caller that catches the exception
  // still finds this file on disk.
  EXPECT_EQ(ReadFile(path), kBanner + "\r\n\r\nFrom: Ann\r\n");
}

}  // namespace
}  // namespace kx
