// A loaded tree records where it came from, so that what it means never changes with a
// later library setting; HTML bodies kept as bytes are read in the charset they declare.
#include <gtest/gtest.h>

#include <string>

#include "kxmsg/eml_reader.h"
#include "kxmsg/message.h"
#include "kxmsg/msg_reader.h"
#include "kxmsg/property.h"
#include "kxmsg/tags_internal.h"
#include "kxmsg/tnef_reader.h"
#include "platform/ansi.h"
#include "platform/stream.h"
#include "tests/support/eml_builder.h"
#include "tests/support/msg_builder.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/tree_builder.h"

namespace kx {
namespace {

using test::Crlf;
using test::LoadEml;
using test::ScopedAnsiCodePage;
using test::TreeBuilder;

std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

class ScopedFallbackCodePage {
 public:
  explicit ScopedFallbackCodePage(uint32_t code_page) : saved_(FallbackCodePage()) {
    SetFallbackCodePage(code_page);
  }
  ~ScopedFallbackCodePage() { SetFallbackCodePage(saved_); }

 private:
  uint32_t saved_;
};

TEST(TreeOrigin, EmlTextKeepsItsMeaningWhenTheAnsiCodePageChanges) {
  ScopedAnsiCodePage utf8(kCodePageUtf8);
  TKXEMLFile reader;
  LoadEml(reader, Crlf("Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\n"
                       "Content-Type: text/plain; charset=utf-8\n\n"
                       "Gr\xC3\xBC\xC3\x9F"
                       "e \xE2\x82\xAC\n"));
  ScopedAnsiCodePage windows(1252);
  ASSERT_TRUE(windows.Applied());
  EXPECT_EQ(Utf8(reader.GetBody()),
            "Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x82\xAC\r\n");
  EXPECT_EQ(Utf8(reader.GetSubject()),
            "Gr\xC3\xBC\xC3\x9F"
            "e");
  EXPECT_EQ(reader.Properties().Origin().format, MessageFormat::kEml);
  EXPECT_EQ(reader.Properties().Origin().reader_text_code_page, kCodePageUtf8);

  // A copy of the tree means what the tree meant, and so does the reader's next load
  // under the new setting.
  TMSGProperties copy(nullptr);
  copy.Assign(reader.Properties());
  EXPECT_EQ(Utf8(copy.GetBody()),
            "Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x82\xAC\r\n");
  LoadEml(reader, Crlf("Content-Type: text/plain; charset=utf-8\n\n\xC3\xBC\n"));
  EXPECT_EQ(reader.Properties().Origin().reader_text_code_page, 1252u);
  EXPECT_EQ(Utf8(reader.GetBody()), "\xC3\xBC\r\n");
}

TEST(TreeOrigin, FallbackCodePageIsTheOneInForceAtLoad) {
  test::MsgBuilder msg;
  msg.AddString(0x0037, "\xCF\xF0\xE8\xE2\xE5\xF2");  // "Привет" in code page 1251
  const std::string bytes = msg.Build();
  TKXMSGFile reader;
  {
    ScopedFallbackCodePage cyrillic(1251);
    TMemoryView view(bytes);
    reader.LoadFromStream(view);
  }
  EXPECT_EQ(Utf8(reader.GetSubject()), "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
  EXPECT_EQ(reader.Properties().Origin().format, MessageFormat::kMsg);
  EXPECT_TRUE(reader.Properties().Origin().StoresFileText());
}

// HTML bodies of .msg and TNEF files are the file's bytes: in the charset the HTML
// declares, else the Internet code page, else the message code page.
TEST(TreeOrigin, HtmlBodyIsReadInTheCharsetItDeclares) {
  const std::string umlaut_utf8 = "k\xC3\xB6nnen";
  const std::string umlaut_1252 = "k\xF6nnen";
  const std::string expected = "k\xC3\xB6nnen";
  struct Case {
    const char* name;
    std::string html;
    int32_t message_code_page, internet_code_page;
    std::string expected_text;  // UTF-8 of what GetHTMLBody gives, inside <p>
  };
  const std::string meta_utf8 =
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";
  const Case cases[] = {
      {"meta http-equiv utf-8 over 1252 message",
       "<html><head>" + meta_utf8 + "</head><body><p>" + umlaut_utf8 + "</p></body></html>", 1252,
       65001, expected},
      {"meta charset utf-8, message names 1252 only",
       "<meta charset=\"UTF-8\"><p>" + umlaut_utf8 + "</p>", 1252, 0, expected},
      {"internet code page before message code page", "<p>" + umlaut_utf8 + "</p>", 1252, 65001,
       expected},
      {"no declaration at all", "<p>" + umlaut_1252 + "</p>", 1252, 0, expected},
      {"declared utf-8 but the bytes are not", "<meta charset=utf-8><p>" + umlaut_1252 + "</p>",
       1252, 0, expected},
      {"declared latin-1 over utf-8 text of a utf-8 message",
       "<meta charset=iso-8859-1><p>" + umlaut_utf8 + "</p>", 1252, 65001, expected},
      {"declared 1251 wins over the message's 1252", "<meta charset=windows-1251><p>\xEF</p>", 1252,
       0, "\xD0\xBF"},
      {"byte-order mark", "\xEF\xBB\xBF<p>" + umlaut_utf8 + "</p>", 1252, 0, expected},
      {"meta inside a comment does not count",
       "<!-- <meta charset=utf-8> --><p>" + umlaut_1252 + "</p>", 1252, 0, expected},
      {"meta after the body starts does not count",
       "<body><meta charset=utf-8><p>" + umlaut_1252 + "</p>", 1252, 0, expected},
  };
  for (const Case& c : cases) {
    TKXMSGFile reader;  // a tree of an .msg file: its 8-bit values are the file's bytes
    TreeBuilder root(reader.Properties());
    if (c.message_code_page != 0) root.Int(kMessageCodePageTag, c.message_code_page);
    if (c.internet_code_page != 0) root.Int(kInternetCodePageTag, c.internet_code_page);
    root.Bytes(0x10130102, c.html);
    const std::string html = Utf8(reader.GetHTMLBody());
    const size_t open = html.find("<p>");
    ASSERT_NE(open, std::string::npos) << c.name << ": " << html;
    EXPECT_EQ(html.substr(open + 3, html.find("</p>") - open - 3), c.expected_text) << c.name;
  }
}

TEST(TreeOrigin, Utf16HtmlWithByteOrderMark) {
  TKXMSGFile reader;
  TreeBuilder(reader.Properties())
      .Int(kMessageCodePageTag, 1252)
      .Bytes(0x10130102, std::string("\xFF\xFE<\0p\0>\0\xF6\0", 10));
  EXPECT_EQ(Utf8(reader.GetHTMLBody()), "\xEF\xBB\xBF<p>\xC3\xB6");
}

}  // namespace
}  // namespace kx
