// The EML writer over trees built in code: each layout, label and content agreeing, header
// words and parameters outside ASCII, address lists, charsets, boundaries that their
// content holds, embedded messages, dates. Most tests read the written text back with our
// own EML reader, which decodes by the labels, so a label that lies shows as a wrong field.
#include "kxmsg/eml_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codepage/codecs.h"
#include "kxmsg/KXMSGCnst.h"
#include "kxmsg/eml_reader.h"
#include "kxmsg/message.h"
#include "kxmsg/msg_reader.h"
#include "kxmsg/tags_internal.h"
#include "platform/ansi.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "tests/support/eml_builder.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/msg_builder.h"
#include "tests/support/tree_builder.h"

namespace kx {
namespace {

using test::TreeBuilder;

// The upper half of a tag is the property id and the lower half its type. 001F is the MAPI type
// for UTF-16 text, which is why these tags are set with Text and numbers go through Int with 0003.
constexpr uint32_t kSubject = 0x0037001F;
constexpr uint32_t kHtml = 0x1013001F;
constexpr uint32_t kDisplayTo = 0x0E04001F;
constexpr uint32_t kDisplayCc = 0x0E03001F;
constexpr uint32_t kSenderName = 0x0C1A001F;
constexpr uint32_t kSenderAddress = 0x0C1F001F;
constexpr uint32_t kMimeTag = 0x370E001F;

// Writes without reading back, for tests that look at the bytes alone.
std::string WriteEml(const TMSGProperties& list) {
  TMemoryStream stream;
  list.WriteEML(&stream);
  return stream.TakeBytes();
}

// Narrows text for failure messages and for searches with a plain string literal.
std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

// The cast matters where char is signed: a byte such as C3 would be negative there and pass as
// smaller than 0x80.
bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The header block (up to the empty line) and everything after it.
std::string HeaderBlock(const std::string& eml) { return eml.substr(0, eml.find("\r\n\r\n") + 2); }

// Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
int CountOf(std::string_view text, std::string_view needle) {
  int count = 0;
  for (size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// Every line ends in CR LF and none is longer than `limit` characters.
void ExpectLines(const std::string& eml, size_t limit) {
  // The limit leaves out the CR LF itself, so 998 and 78 are the usual mail limits for the text of
  // a line. Empty text passes.
  size_t start = 0;
  while (start < eml.size()) {
    const size_t end = eml.find("\r\n", start);
    // Must stop here: with no end found, the length below would be wrong. It ends this helper,
    // while the calling test goes on and is marked as failed.
    ASSERT_NE(end, std::string::npos) << "last line without CR LF";
    const std::string_view line(eml.data() + start, end - start);
    // The line was cut at the first CR LF pair, so a CR or LF left inside it stands alone.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos) << "lone line break";
    EXPECT_LE(line.size(), limit) << line;
    start = end + 2;
  }
}

// Holds the source tree, the text written from it and the reader that gets this text. Tests fill
// the tree through Builder, call RoundTrip and compare reread_ with what they put in; bytes are
// checked directly where the reader would hide the difference.
class EmlWriterTest : public ::testing::Test {
 protected:
  TMSGProperties& Root() { return message_.Properties(); }
  // Each call gives a new builder over the same root, so what earlier builders added stays until
  // Root().Clear().
  TreeBuilder Builder() { return TreeBuilder(Root()); }
  // Writes the message and reads it back.
  std::string RoundTrip() {
    // Tests with several cases call this repeatedly on one reader, so they also rely on a load
    // replacing what the previous load left.
    written_ = WriteEml(Root());
    test::LoadEml(reread_, written_);
    return written_;
  }

  TKXMessage message_;
  std::string written_;
  TKXEMLFile reread_;
};

// --- Layouts -----------------------------------------------------------------------------

TEST_F(EmlWriterTest, PlainBodyAloneIsOneSevenBitPart) {
  Builder()
      .Text(kSubject, u"Hello")
      .Text(kBodyWTag, u"Line one\r\nLine two\r\n")
      .Text(kSenderName, u"Ann Lee")
      .Text(kSenderAddress, u"ann@example.org");
  // The one test that pins the complete output, including the order of the headers, the folded
  // Content-Type and a To header that is written even with no recipients. A new or moved header
  // has to be entered here.
  const std::string eml = RoundTrip();
  EXPECT_EQ(eml,
            "From: Ann Lee <ann@example.org>\r\n"
            "To: \r\n"
            "Subject: Hello\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain;\r\n"
            "              charset=\"utf-8\"\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "X-Priority: 3\r\n"
            "X-Mailer: " +
                std::string(kGeneratorBanner) +
                "\r\n"
                "\r\n"
                "Line one\r\nLine two\r\n");
  EXPECT_EQ(reread_.GetBody(), u"Line one\r\nLine two\r\n");
  // The quotes come from the reader: the header holds the name bare, as shown above.
  EXPECT_EQ(reread_.GetSenderName(), u"\"Ann Lee\" <ann@example.org>");
}

// Label and content agree: what the reader decodes by the label is what was written.
TEST_F(EmlWriterTest, SinglePartIsSevenBitOnlyWhenItIs) {
  // The bodies hold "=41" to expose a false label: if a=41b went out unescaped but marked
  // quoted-printable, the reader would return aAb.
  struct Case {
    std::u16string body;
    const char* encoding;
  };
  // Longer than the 998 characters a mail line may hold, so it cannot go out as it is, though it
  // is pure ASCII.
  const std::u16string long_line(1200, u'x');
  const Case cases[] = {
      {u"a=41b\r\n", "7bit"},                  // 7-bit, short lines, ends in a break
      {u"a=41b", "quoted-printable"},          // no final break: a soft one is added
      {u"caf\u00e9\r\n", "quoted-printable"},  // 8-bit
      {long_line + u"\r\n", "quoted-printable"},
      {u"bare\nline feeds\n", "7bit"},  // breaks made CR LF
      {u"trailing blank \r\nx=\r\n", "7bit"},
  };
  for (const Case& c : cases) {
    // All cases share the fixture's tree; without this, properties of the previous case would stay
    // in it.
    Root().Clear();
    Builder().Text(kBodyWTag, c.body);
    const std::string eml = RoundTrip();
    EXPECT_NE(HeaderBlock(eml).find(std::string("Content-Transfer-Encoding: ") + c.encoding),
              std::string::npos)
        << Utf8(c.body).substr(0, 40);
    std::u16string expected = c.body;
    // The one body that does not come back unchanged, since its single line feeds are written as
    // CR LF.
    if (c.body == u"bare\nline feeds\n") expected = u"bare\r\nline feeds\r\n";
    EXPECT_EQ(reread_.GetBody(), expected) << Utf8(c.body).substr(0, 40);
    // Also covers the 1200-character body, which passes this limit just because its encoding
    // breaks the line.
    ExpectLines(eml, 998);
  }
}

TEST_F(EmlWriterTest, PlainAndHtmlAreAlternatives) {
  // Both bodies look like quoted-printable already. Sent without escaping the "=", they would come
  // back as "Plain A" and "<p>HTML =</p>".
  Builder().Text(kBodyWTag, u"Plain =41").Text(kHtml, u"<p>HTML =3D</p>");
  const std::string eml = RoundTrip();
  EXPECT_NE(eml.find("Content-Type: multipart/alternative; boundary=\"AB9DB43ABB3246E63E5\"\r\n"),
            std::string::npos);
  const size_t plain = eml.find(
      "\r\n--AB9DB43ABB3246E63E5\r\nContent-Type: text/plain; "
      "charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable");
  const size_t html = eml.find(
      "\r\n--AB9DB43ABB3246E63E5\r\nContent-Type: text/html; "
      "charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable");
  ASSERT_NE(plain, std::string::npos);
  ASSERT_NE(html, std::string::npos);
  // The order carries meaning: in multipart/alternative the later part is the preferred one, so
  // HTML has to follow the plain text.
  EXPECT_LT(plain, html);
  // Nothing may follow the closing delimiter but its own line break.
  EXPECT_TRUE(eml.ends_with("\r\n--AB9DB43ABB3246E63E5--\r\n"));
  EXPECT_EQ(eml.find("multipart/mixed"), std::string::npos);
  EXPECT_EQ(reread_.GetBody(), u"Plain =41");
  EXPECT_EQ(reread_.GetHTMLBody(), u"<p>HTML =3D</p>");
}

TEST_F(EmlWriterTest, AttachmentsMakeTheTopLevelMixed) {
  // The literal is split after \xFF because the d and a of "data" are hex digits and would be
  // taken into the escape. The length 7 is passed because the data starts with a zero byte, at
  // which a plain C string would end.
  Builder()
      .Text(kBodyWTag, u"Plain")
      .Text(kHtml, u"<p>HTML</p>")
      .Attachment(u"a.bin", std::string("\x00\x01\xFF"
                                        "data",
                                        7));
  const std::string eml = RoundTrip();
  const std::string outer = "AB9DB43ABB3246E63E5";
  // The inner boundary contains the outer one, but its delimiter lines start with "--=_NextPart_",
  // so none of them can be taken for an outer delimiter.
  const std::string inner = "=_NextPart_AB9DB43ABB3246E63E5";
  EXPECT_NE(eml.find("Content-Type: multipart/mixed; boundary=\"" + outer + "\""),
            std::string::npos);
  const size_t nested =
      eml.find("\r\n--" + outer + "\r\nContent-Type: multipart/alternative;\r\n    \tboundary=\"" +
               inner + "\"\r\n");
  const size_t inner_close = eml.find("\r\n--" + inner + "--\r\n");
  const size_t attachment = eml.find("Content-Type: application/octet-stream; name=\"a.bin\"");
  ASSERT_NE(nested, std::string::npos);
  ASSERT_NE(inner_close, std::string::npos);
  ASSERT_NE(attachment, std::string::npos);
  // The inner multipart must close before the attachment starts. Otherwise the attachment would
  // count as one more alternative to the two bodies.
  EXPECT_LT(nested, inner_close);
  EXPECT_LT(inner_close, attachment);
  // One delimiter line for each body. The closing line has two more dashes before its CR LF and is
  // not counted.
  EXPECT_EQ(CountOf(eml, "\r\n--" + inner + "\r\n"), 2);
  EXPECT_NE(eml.find("Content-Disposition: attachment; filename=\"a.bin\"\r\n"
                     "Content-Transfer-Encoding: base64\r\n"),
            std::string::npos);
  EXPECT_NE(eml.find("This is a multi-part message in MIME format."), std::string::npos);
  EXPECT_EQ(reread_.GetBody(), u"Plain");
  EXPECT_EQ(reread_.GetHTMLBody(), u"<p>HTML</p>");
  ASSERT_EQ(reread_.Properties().GetAttachmentCount(), 1);
  TMemoryStream data;
  reread_.Properties().SaveAttachmentToStream(0, data);
  // A zero byte and a byte above 7F must both survive the base64 encoding and the decoding.
  EXPECT_EQ(data.Bytes(), std::string("\x00\x01\xFF"
                                      "data",
                                      7));
}

// With a single body there is nothing to choose between, so it stands directly in the mixed part
// and no inner boundary appears.
TEST_F(EmlWriterTest, OneBodyAndAnAttachment) {
  Builder().Text(kBodyWTag, u"Plain").Attachment(u"", "xyz");
  const std::string eml = RoundTrip();
  EXPECT_NE(eml.find("multipart/mixed"), std::string::npos);
  EXPECT_EQ(eml.find("=_NextPart_"), std::string::npos);
  // No name anywhere: "Attachment" and its number, in both parameters.
  EXPECT_NE(eml.find("name=\"Attachment 1\""), std::string::npos);
  EXPECT_NE(eml.find("filename=\"Attachment 1\""), std::string::npos);
  EXPECT_EQ(reread_.GetBody(), u"Plain");
  ASSERT_EQ(reread_.Properties().GetAttachmentCount(), 1);
  // The number in the name counts from 1, while the index of the attachment counts from 0.
  EXPECT_EQ(reread_.Properties().GetAttachment(0)->GetAttachmentFileName(0), "Attachment 1");
}

// The type is written in lower case and without its own parameters. A value that is no media type,
// or that claims to be a multipart, falls back to application/octet-stream.
TEST_F(EmlWriterTest, MediaTypeOfAnAttachment) {
  struct Case {
    std::u16string mime_tag;
    const char* written;
  };
  const Case cases[] = {
      {u"", "application/octet-stream"},
      {u"image/PNG", "image/png"},
      {u"text/plain; charset=x", "text/plain"},
      {u"multipart/mixed", "application/octet-stream"},  // has no parts here
      {u"not a type", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    Root().Clear();
    // The builder returned here works on the attachment, so the tag below is set on it and not on
    // the message.
    TreeBuilder attachment = Builder().Attachment(u"f", "data");
    // The row with empty text tests an attachment that lacks the property altogether, not one that
    // holds an empty string.
    if (!c.mime_tag.empty()) attachment.Text(kMimeTag, c.mime_tag);
    const std::string eml = WriteEml(Root());
    // "; name=" must follow the type at once, which shows that "charset=x" from the tag was
    // dropped.
    EXPECT_NE(eml.find(std::string("Content-Type: ") + c.written + "; name=\"f\""),
              std::string::npos)
        << Utf8(c.mime_tag);
  }
}

// A message whose only body is RTF gets the HTML it stands for beside it.
TEST_F(EmlWriterTest, RtfBodyGetsItsHtmlAsAnAlternative) {
  // RTF that carries HTML: the tags sit in the htmltag groups and the text between them, so the
  // markup around Hello can be rebuilt from it.
  const std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 {\\*\\htmltag19 <html>}{\\*\\htmltag64 <body>}"
      "Hello{\\*\\htmltag72 </body>}{\\*\\htmltag27 </html>}}";
  Builder().Bytes(0x10090102, rtf);
  const std::string eml = RoundTrip();
  EXPECT_NE(eml.find("Content-Type: multipart/alternative"), std::string::npos);
  EXPECT_NE(eml.find("Content-Type: text/rtf; charset=\"us-ascii\""), std::string::npos);
  EXPECT_NE(eml.find("Content-Type: text/html"), std::string::npos);
  // The RTF must come back byte for byte; the HTML is added beside it and does not replace it.
  EXPECT_EQ(reread_.Properties().FindProperty(0x10090000, true, false)->Value().Bytes(), rtf);
  EXPECT_NE(Utf8(reread_.GetHTMLBody()).find("Hello"), std::string::npos);
  // Just HTML is derived from the RTF; no plain text body is made up.
  EXPECT_EQ(reread_.GetBody(), u"");
}

// --- Boundaries --------------------------------------------------------------------------

TEST_F(EmlWriterTest, ABoundaryLineInTheBodyGetsAnotherBoundary) {
  // Holds the usual boundary on a delimiter line and the first substitute, with _1, as ordinary
  // text. The second has no dashes in front and is still avoided, so the search is for the bare
  // string: the usual one is taken, _1 is taken, _2 is free.
  Builder()
      .Text(kBodyWTag, u"before\r\n--AB9DB43ABB3246E63E5\r\nAB9DB43ABB3246E63E5_1\r\nafter")
      .Text(kHtml, u"<p>x</p>")
      .Attachment(u"a.txt", "data");
  const std::string eml = RoundTrip();
  EXPECT_NE(eml.find("boundary=\"AB9DB43ABB3246E63E5_2\""), std::string::npos);
  // Had the writer kept the usual boundary, the reader would have ended this body after "before".
  EXPECT_EQ(reread_.GetBody(),
            u"before\r\n--AB9DB43ABB3246E63E5\r\nAB9DB43ABB3246E63E5_1\r\nafter");
  EXPECT_EQ(reread_.GetHTMLBody(), u"<p>x</p>");
  EXPECT_EQ(reread_.Properties().GetAttachmentCount(), 1);
}

// Quoted-printable escapes every "=", so no text part can hold the inner boundary.
TEST_F(EmlWriterTest, InnerBoundaryCannotOccurInQuotedPrintable) {
  // The body is the inner closing line itself. Its "=" goes out as "=3D", so the written line
  // starts with "--=3D_NextPart_" and no longer matches.
  Builder()
      .Text(kBodyWTag, u"--=_NextPart_AB9DB43ABB3246E63E5--")
      .Text(kHtml, u"<p>x</p>")
      .Attachment(u"a.txt", "data");
  const std::string eml = RoundTrip();
  EXPECT_NE(eml.find("boundary=\"=_NextPart_AB9DB43ABB3246E63E5\""), std::string::npos);
  EXPECT_EQ(reread_.GetBody(), u"--=_NextPart_AB9DB43ABB3246E63E5--");
}

// A message written by this writer holds the constant boundaries; the message that
// encloses it takes another.
TEST_F(EmlWriterTest, EnclosingMessageTakesAnotherBoundary) {
  // Both levels need a mixed multipart. The embedded message keeps the usual boundary, the outer
  // one finds it in its content and takes _1, so the outer choice depends on the text of
  // everything it encloses.
  TreeBuilder root = Builder();
  root.Text(kBodyWTag, u"outer").Text(kHtml, u"<p>outer</p>");
  // Returns a builder for the embedded message, so the calls chained to it fill that message and
  // leave the outer one alone.
  root.EmbeddedMessage()
      .Text(kBodyWTag, u"inner")
      .Text(kHtml, u"<p>inner</p>")
      .Attachment(u"x", "y");
  const std::string eml = RoundTrip();
  EXPECT_NE(eml.find("multipart/mixed; boundary=\"AB9DB43ABB3246E63E5_1\""), std::string::npos);
  EXPECT_NE(eml.find("multipart/mixed; boundary=\"AB9DB43ABB3246E63E5\""), std::string::npos);
  EXPECT_EQ(reread_.GetBody(), u"outer");
  // The attachment x belongs to the embedded message. With a shared boundary its parts would leak
  // out and change this count.
  EXPECT_EQ(reread_.Properties().GetAttachmentCount(), 1);
}

// --- Header text -------------------------------------------------------------------------

TEST_F(EmlWriterTest, NonAsciiHeaderValuesAndNames) {
  // Mixes characters of two, three and four bytes in UTF-8, the last a surrogate pair in UTF-16,
  // in a text too long for one line. Wherever the writer breaks it, the parts must join up again
  // without loss.
  const std::u16string subject =
      u"Gr\u00fc\u00dfe aus K\u00f6ln \u2603 \U0001F600 and a long tail to make it fold over "
      u"more than one line of the header";
  Builder()
      .Text(kSubject, subject)
      .Text(kSenderName, u"M\u00fcller, Hans")
      .Text(kSenderAddress, u"hans@example.de")
      .Text(kBodyWTag, u"x")
      .Attachment(
          u"\u0420\u0435\u0437\u044e\u043c\u0435 \u2014 \u0438\u0442\u043e\u0433 "
          u"\u0433\u043e\u0434\u0430 \u0434\u043b\u044f \u043e\u0442\u0447\u0451\u0442"
          u"\u0430.pdf",
          "%PDF");
  const std::string eml = RoundTrip();
  // Covers the headers of the message alone, because HeaderBlock ends at the first empty line;
  // those of the attachment come later and are not measured here.
  ExpectLines(HeaderBlock(eml), 78);
  EXPECT_TRUE(IsAscii(HeaderBlock(eml)));
  EXPECT_NE(eml.find("Subject: =?utf-8?"), std::string::npos);
  // The file name is written twice in different forms: as numbered extended sections in filename
  // and as encoded words in name.
  EXPECT_NE(eml.find("filename*0*=utf-8''"), std::string::npos);
  EXPECT_NE(eml.find("name=\"=?utf-8?"), std::string::npos);
  EXPECT_EQ(reread_.GetSubject(), subject);
  // The comma is part of the name and must not split the sender into two addresses.
  EXPECT_EQ(reread_.GetSenderName(), u"\"M\u00fcller, Hans\" <hans@example.de>");
  ASSERT_EQ(reread_.Properties().GetAttachmentCount(), 1);
  EXPECT_EQ(WidenAnsi(reread_.Properties().GetAttachment(0)->GetAttachmentFileName(0)),
            u"\u0420\u0435\u0437\u044e\u043c\u0435 \u2014 \u0438\u0442\u043e\u0433 "
            u"\u0433\u043e\u0434\u0430 \u0434\u043b\u044f \u043e\u0442\u0447\u0451\u0442"
            u"\u0430.pdf");
}

TEST_F(EmlWriterTest, PlainTextThatLooksEncodedIsEncoded) {
  // Written as it stands, this subject would be decoded by the reader to "not a word".
  Builder().Text(kSubject, u"=?utf-8?q?not_a_word?=").Text(kBodyWTag, u"x");
  RoundTrip();
  EXPECT_EQ(reread_.GetSubject(), u"=?utf-8?q?not_a_word?=");
}

TEST_F(EmlWriterTest, AddressListsSurviveARoundTrip) {
  TreeBuilder root = Builder();
  // The semicolons separate the display names, and the comma in "Doe, John" belongs to one of
  // them. The recipients added below follow the same order.
  root.Text(kDisplayTo, u"Doe, John; Ann Lee; solo@example.org; Say \"Hi\" \\o/")
      .Text(kDisplayCc, u"\u00c5sa Str\u00f6m")
      .Text(kBodyWTag, u"x");
  // The number is the MAPI recipient type, 1 for To and 2 for Cc. It decides which of the two
  // headers the entry goes to.
  root.Recipient(u"Doe, John", u"j@x.org").Int(0x0C150003, 1);
  root.Recipient(u"Ann Lee", u"ann@example.org").Int(0x0C150003, 1);
  // An entry without a name goes out as the bare address, with no angle brackets.
  root.Recipient(u"", u"solo@example.org").Int(0x0C150003, 1);
  root.Recipient(u"Say \"Hi\" \\o/", u"hi@example.org").Int(0x0C150003, 1);
  root.Recipient(u"\u00c5sa Str\u00f6m", u"asa@example.se").Int(0x0C150003, 2);
  // Taken from the source tree, so the test compares both sides through the same methods and does
  // not fix how they format a list.
  const std::u16string to = Root().GetRecipientName();
  const std::u16string cc = Root().GetCC();
  const std::string eml = RoundTrip();
  // Quotes appear just where the name needs them: "Doe, John" has a comma, Ann Lee does not.
  EXPECT_NE(eml.find("To: \"Doe, John\" <j@x.org>, Ann Lee <ann@example.org>, solo@example.org,"),
            std::string::npos);
  // Inside the quotes, each quote and backslash gets a backslash in front; without it the first
  // inner quote would end the name.
  EXPECT_NE(eml.find("\"Say \\\"Hi\\\" \\\\o/\" <hi@example.org>"), std::string::npos);
  EXPECT_EQ(reread_.GetRecipientName(), to);
  EXPECT_EQ(reread_.GetCC(), cc);
}

TEST_F(EmlWriterTest, ManyRecipientsFoldTheHeader) {
  TreeBuilder root = Builder();
  std::u16string display;
  for (int i = 0; i < 30; ++i) {
    const std::u16string name = u"Person " + WidenAnsi(std::to_string(i));
    // This list is joined with a bare semicolon, where the test above uses a semicolon and a
    // blank.
    if (!display.empty()) display += u';';
    display += name;
    root.Recipient(name, u"p" + WidenAnsi(std::to_string(i)) + u"@example.org");
  }
  root.Text(kDisplayTo, display).Text(kBodyWTag, u"x");
  const std::u16string to = Root().GetRecipientName();
  const std::string eml = RoundTrip();
  // Thirty names with their addresses far exceed 78 characters, so the header must fold, and the
  // comparison below shows that no fold damages an entry.
  ExpectLines(HeaderBlock(eml), 78);
  EXPECT_EQ(reread_.GetRecipientName(), to);
}

// An address no mail program can write to is left out; the name stays.
TEST_F(EmlWriterTest, ExchangeOnlyRecipientKeepsItsName) {
  TreeBuilder root = Builder();
  root.Text(kDisplayTo, u"Kim Park").Text(kBodyWTag, u"x");
  // No address is passed here; the only one is a directory name in the Exchange form, which is not
  // an Internet mail address.
  root.Recipient(u"Kim Park").Text(0x3003001F, u"/o=Org/ou=Exchange (FYDIBOHF23SPDLT)/cn=kim");
  const std::string eml = RoundTrip();
  // The line ends right after the name, so no empty angle brackets are left behind.
  EXPECT_NE(eml.find("To: \"Kim Park\"\r\n"), std::string::npos);
  EXPECT_EQ(reread_.GetRecipientName(), u"Kim Park");
}

// --- Charsets ----------------------------------------------------------------------------

TEST_F(EmlWriterTest, TextGoesOutInTheMessageCharsetOrInUtf8) {
  Builder()
      .Int(kMessageCodePageTag, 1252)
      .Text(kSubject, u"Caf\u00e9")
      .Text(kBodyWTag, u"Caf\u00e9 cr\u00e8me")
      .Text(kHtml, u"<p>\u2603 \u0416</p>");
  const std::string eml = RoundTrip();
  EXPECT_NE(eml.find("Subject: =?Windows-1252?Q?Caf=E9?="), std::string::npos);
  EXPECT_NE(eml.find("text/plain; charset=\"Windows-1252\""), std::string::npos);
  // E9 and E8 are single bytes of windows-1252. In UTF-8 each of these letters would take two
  // escapes, so this proves the content and not just the label.
  EXPECT_NE(eml.find("Caf=E9 cr=E8me"), std::string::npos);
  // windows-1252 has no snowman: that part alone is UTF-8.
  EXPECT_NE(eml.find("text/html; charset=\"utf-8\""), std::string::npos);
  EXPECT_EQ(reread_.GetSubject(), u"Caf\u00e9");
  EXPECT_EQ(reread_.GetBody(), u"Caf\u00e9 cr\u00e8me");
  EXPECT_EQ(reread_.GetHTMLBody(), u"<p>\u2603 \u0416</p>");
}

TEST_F(EmlWriterTest, MessageWithoutCodePageIsUtf8) {
  Builder().Text(kBodyWTag, u"\u00e9").Text(kHtml, u"<b>\u00e9</b>").Text(kSubject, u"\u00e9");
  const std::string eml = RoundTrip();
  // A missing code page reads as zero and must not be turned into a charset name.
  EXPECT_EQ(eml.find("windows-0"), std::string::npos);
  // One label for each of the two bodies.
  EXPECT_EQ(CountOf(eml, "charset=\"utf-8\""), 2);
  EXPECT_NE(eml.find("Subject: =?utf-8?"), std::string::npos);
}

TEST_F(EmlWriterTest, HostConversionOfTheMsgReaderIsUsed) {
  // The tree records the hook the reader had when it loaded; one set later is not the
  // tree's.
  test::MsgBuilder msg;
  // The first property holds the code page, from which the charset name given to the hook is
  // derived; the second is the plain text body.
  msg.AddInt32(0x3FFD, 1252).AddUnicode(0x1000, u"abc");
  const std::string bytes = msg.Build();
  TKXMSGFile reader;
  reader.OnConvertCodepage = [](const void*, const std::string& charset, std::string& value) {
    // Wraps the text with its charset, so the written message shows whether the hook ran and which
    // name it got.
    value = "[" + charset + ":" + value + "]";
  };
  TMemoryView view(bytes);
  reader.LoadFromStream(view);
  EXPECT_NE(WriteEml(reader.Properties()).find("[Windows-1252:abc]"), std::string::npos);

  TKXMSGFile late;
  TMemoryView again(bytes);
  late.LoadFromStream(again);
  // Set after the load, so this tree has no hook on record and its text goes out without the
  // brackets.
  late.OnConvertCodepage = reader.OnConvertCodepage;
  EXPECT_EQ(WriteEml(late.Properties()).find("[Windows-1252:"), std::string::npos);
}

// --- Embedded messages -------------------------------------------------------------------

TEST_F(EmlWriterTest, EmbeddedMessagesTwoDeep) {
  // Each level has its own subject and body, so a mix-up between levels shows as a wrong text.
  // Only the innermost message has a file attachment.
  TreeBuilder root = Builder();
  root.Text(kSubject, u"Outer").Text(kBodyWTag, u"outer body");
  TreeBuilder middle = root.EmbeddedMessage();
  middle.Text(kSubject, u"Middle").Text(kBodyWTag, u"middle body");
  TreeBuilder inner = middle.EmbeddedMessage();
  inner.Text(kSubject, u"Inner")
      .Text(kBodyWTag, u"inner body")
      .Attachment(u"deep.txt", "deep data");
  const std::string eml = RoundTrip();
  // Both nested part headers can be found in the outer text, so the embedded messages are written
  // as readable text and not as base64.
  EXPECT_EQ(CountOf(eml, "Content-Type: message/rfc822"), 2);
  ExpectLines(eml, 998);
  // Each level reads back with the enclosed message as its attachment.
  ASSERT_EQ(reread_.Properties().GetAttachmentCount(), 1);
  TMemoryStream middle_bytes;
  // The saved attachment is a complete message of its own, which a new reader can load; the same
  // step is repeated one level down.
  reread_.Properties().SaveAttachmentToStream(0, middle_bytes);
  TKXEMLFile middle_message;
  test::LoadEml(middle_message, middle_bytes.Bytes());
  EXPECT_EQ(middle_message.GetSubject(), u"Middle");
  EXPECT_EQ(middle_message.GetBody(), u"middle body");
  ASSERT_EQ(middle_message.Properties().GetAttachmentCount(), 1);
  TMemoryStream inner_bytes;
  middle_message.Properties().SaveAttachmentToStream(0, inner_bytes);
  TKXEMLFile inner_message;
  test::LoadEml(inner_message, inner_bytes.Bytes());
  EXPECT_EQ(inner_message.GetSubject(), u"Inner");
  EXPECT_EQ(inner_message.GetBody(), u"inner body");
  ASSERT_EQ(inner_message.Properties().GetAttachmentCount(), 1);
  TMemoryStream deep;
  inner_message.Properties().SaveAttachmentToStream(0, deep);
  // The file has passed through two enclosing messages and must still hold the same bytes.
  EXPECT_EQ(deep.Bytes(), "deep data");
}

TEST_F(EmlWriterTest, RunawayNestingStopsAtTheDepthLimit) {
  TreeBuilder level = Builder();
  // Builds ten levels more than the writer accepts, moving the builder one level down in each
  // turn.
  for (int i = 0; i < kMaxEmlEmbeddingDepth + 10; ++i) {
    level.Text(kSubject, u"Level").Text(kBodyWTag, u"x");
    level = level.EmbeddedMessage();
  }
  const std::string eml = WriteEml(Root());
  // The writer must finish and leave out the levels that are too deep, without raising an
  // exception. The count is exact, so a limit that is off by one fails as well.
  EXPECT_EQ(CountOf(eml, "Content-Type: message/rfc822"), kMaxEmlEmbeddingDepth);
}

// --- Other headers -----------------------------------------------------------------------

TEST_F(EmlWriterTest, DateCarriesTheZoneOfItsInstant) {
  // The expected offsets depend on the local zone, so it is fixed to one with summer time.
  test::ScopedTimeZone zone("Europe/Berlin");
  // The stored time is the local clock time. The same 9:05:03 gets +0200 in July and +0100 in
  // January, so the offset must be taken for the date of the message and not for the day of the
  // run.
  Builder()
      .Date(kClientSubmitTimeTag, EncodeDate(2024, 7, 4) + EncodeTime(9, 5, 3, 0))
      .Text(kBodyWTag, u"x");
  std::string eml = RoundTrip();
  EXPECT_NE(eml.find("Date: Thu, 4 Jul 2024 09:05:03 +0200\r\n"), std::string::npos);
  // Reading must undo the offset: the header and the tree have to name the same local time.
  EXPECT_EQ(reread_.GetMessageDate(), Root().GetMessageDate());
  Root().Clear();
  Builder()
      .Date(kClientSubmitTimeTag, EncodeDate(2024, 1, 4) + EncodeTime(9, 5, 3, 0))
      .Text(kBodyWTag, u"x");
  eml = RoundTrip();
  EXPECT_NE(eml.find("Date: Thu, 4 Jan 2024 09:05:03 +0100\r\n"), std::string::npos);
}

// With no date stored, the header is left out and not filled with the current time.
TEST_F(EmlWriterTest, NoDateNoDateHeader) {
  Builder().Text(kBodyWTag, u"x");
  EXPECT_EQ(WriteEml(Root()).find("Date:"), std::string::npos);
}

TEST_F(EmlWriterTest, PriorityHeader) {
  // The scale is reversed: the header value is 3 minus the priority, so low (-1) gives 4 and high
  // (1) gives 2.
  const std::pair<int, const char*> cases[] = {{-1, "4"}, {0, "3"}, {1, "2"}};
  for (const auto& [priority, written] : cases) {
    Root().Clear();
    Builder().Int(0x00260003, priority).Text(kBodyWTag, u"x");
    EXPECT_NE(WriteEml(Root()).find(std::string("X-Priority: ") + written + "\r\n"),
              std::string::npos);
  }
}

TEST_F(EmlWriterTest, OptionalHeaders) {
  Builder()
      .Text(kBodyWTag, u"x")
      .Text(0x1035001F, u"<id@example.org>")
      .Text(0x8003001F, u"host: user set sender");
  const std::string eml = WriteEml(Root());
  EXPECT_NE(eml.find("Message-ID: <id@example.org>\r\n"), std::string::npos);
  EXPECT_NE(eml.find("X-Authentication-Warning: host: user set sender\r\n"), std::string::npos);
  // Copy headers are left out when there is nobody to name, unlike To. The search is
  // case-sensitive, so "Cc:" would not match inside "Bcc:" and both checks are needed.
  EXPECT_EQ(eml.find("Cc:"), std::string::npos);
  EXPECT_EQ(eml.find("Bcc:"), std::string::npos);
}

TEST_F(EmlWriterTest, LinesStayShort) {
  // Each "=" takes three characters once escaped, so the 300 of them become 900 and have to be
  // broken without cutting an escape in two. The blank at the very end must be protected as well,
  // since blanks at the end of an encoded line are dropped in decoding.
  Builder()
      .Text(kBodyWTag, std::u16string(500, u'a') + u"\u00e9" + std::u16string(300, u'=') + u" ")
      .Text(kHtml, u"<p>" + std::u16string(400, u'b') + u"</p>")
      .Attachment(u"big.bin", std::string(10000, '\xAB'));
  const std::string eml = RoundTrip();
  // The stricter limit holds for the whole message here, including the base64 lines of the
  // attachment.
  ExpectLines(eml, 78);
  EXPECT_EQ(reread_.GetBody(),
            std::u16string(500, u'a') + u"\u00e9" + std::u16string(300, u'=') + u" ");
  TMemoryStream data;
  reread_.Properties().SaveAttachmentToStream(0, data);
  EXPECT_EQ(data.Bytes(), std::string(10000, '\xAB'));
}

// A null stream must raise the library's own exception with its fixed message text.
TEST_F(EmlWriterTest, NoStreamRaises) {
  try {
    Root().WriteEML(nullptr);
    // Reached just when nothing was thrown; it marks the failure and leaves the test.
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), kMsgStreamNotDefined);
  }
}

// Goes through the file system on both sides, writing by path and loading by path.
TEST_F(EmlWriterTest, SaveToEmlWritesTheFile) {
  Builder().Text(kBodyWTag, u"file body\r\n");
  const std::string path = ::testing::TempDir() + "eml_writer_test.eml";
  Root().SaveToEML(path);
  TKXEMLFile reader;
  reader.LoadFromFile(path);
  EXPECT_EQ(reader.GetBody(), u"file body\r\n");
  std::remove(path.c_str());
  // A file that cannot be created has to raise an exception, so the caller learns that nothing was
  // saved.
  EXPECT_THROW(Root().SaveToEML("/nonexistent-dir/x.eml"), Exception);
}

}  // namespace
}  // namespace kx
