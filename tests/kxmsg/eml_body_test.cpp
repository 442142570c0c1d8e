// MIME parts and bodies: single bodies, multiparts and their nesting, parameters and
// dispositions, transfer encodings, charsets and the folding of text parts into the
// message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codepage/codecs.h"
#include "kxmsg/eml_reader.h"
#include "kxmsg/eml_reader_internal.h"
#include "kxmsg/limits.h"
#include "platform/ansi.h"
#include "tests/support/eml_builder.h"

namespace kx {
namespace {

using test::Crlf;
using test::DumpTree;
using test::LoadEml;
using test::MimeText;

// Turns "\n" line ends into CRLF before loading, so the sizes in the expected dumps count two
// bytes for a line end: "Content-Type: text/plain" is 24 characters and shows as 26. Tests that
// care about exact line ends call LoadEml directly instead.
std::string Load(TKXEMLFile& reader, const std::string& lf_text) {
  LoadEml(reader, Crlf(lf_text));
  return DumpTree(reader.Properties());
}

// For tests that need nothing but the dump. The reader dies on return, so a test that also asks
// for the body or the attachments keeps its own reader and calls Load.
std::string DumpOf(const std::string& lf_text) {
  TKXEMLFile reader;
  return Load(reader, lf_text);
}

// A message of one multipart/mixed with the given parts.
std::string Mixed(const MimeText& mime) {
  // The boundary is fixed to "b", so the MimeText passed in must have been made with "b" too; with
  // another name its lines would not match the declared boundary and no part would be found.
  return "Content-Type: multipart/mixed; boundary=b\n\n" + mime.Build();
}

// Gives the node 0x37010102 of attachment `index`. The result is null both when there is no such
// attachment and when its container has no data node; an attachment with empty data still gives a
// node, whose bytes are empty.
const TMSGProperty* DataOf(const TMSGProperties& root, int index) {
  const TMSGProperty* container = root.GetAttachment(index);
  if (container == nullptr) return nullptr;
  return container->SubProperties().FindProperty(0x37010102, false, false);
}

// The file name node of attachment `index` as UTF-16 (empty when none).
std::u16string NameOf(const TMSGProperties& root, int index) {
  const TMSGProperty* container = root.GetAttachment(index);
  if (container == nullptr) return u"<none>";
  const TMSGProperty* name = container->SubProperties().FindProperty(0x3704001E, false, false);
  return name == nullptr ? std::u16string() : name->Value().ToText();
}

// Tests that read text in other charsets run with UTF-8 as the library's 8-bit text, so
// that every character survives; the code page in force before is put back.
class EmlUtf8Text : public ::testing::Test {
 protected:
  // The old code page is read before the new one is set. GoogleTest runs TearDown even after a
  // failed ASSERT in SetUp, so saved_ must already hold the value to put back by then.
  void SetUp() override {
    saved_ = SystemAnsiCodePage();
    ASSERT_TRUE(SetSystemAnsiCodePage(65001));
  }
  void TearDown() override { SetSystemAnsiCodePage(saved_); }
  uint32_t saved_ = kDefaultAnsiCodePage;
};

// --- Single bodies -----------------------------------------------------------------------

struct BodyCase {
  // Becomes the last piece of the test's name through the lambda at the end of the instantiation,
  // so it has to be unique in its suite and made of letters, digits and underscores. The same
  // holds for the other case structs here.
  const char* name;
  std::string text;  // with "\n" line ends
  // The expected DumpTree text, one line for a node: tag, size, then the value, with b before
  // bytes and u before text. Nodes appear in stored order, so a change in the order of storing
  // fails the test as well.
  std::string dump;
};

class EmlSingleBody : public ::testing::TestWithParam<BodyCase> {};

// Compares the whole tree and not just the body, so an extra node, a missing node or a wrong size
// fails too.
TEST_P(EmlSingleBody, StoresTheBody) { EXPECT_EQ(DumpOf(GetParam().text), GetParam().dump); }

// The body's tag follows the declared type: 1000001E for plain text, 1013001E for HTML, 10090102
// for RTF. In these cases 003C0102 and 001A001E are expected just where a Content-Type was given.
// In html_by_type the first empty line ends the headers and the second belongs to the body, so the
// size is 2 + 8 + 2 = 12. The text of bytes_kept is built with an explicit length of 12, because a
// plain literal would end at its zero byte.
INSTANTIATE_TEST_SUITE_P(
    Bodies, EmlSingleBody,
    ::testing::Values(
        BodyCase{"text_plain", "Content-Type: text/plain\n\nHello\n",
                 "007D001E 26 b\"Content-Type: text/plain\\r\\n\"\n"
                 "003C0102 10 b\"text/plain\"\n"
                 "001A001E 8 b\"IPM.Note\"\n"
                 "1000001E 7 b\"Hello\\r\\n\"\n"},
        // The kind comes from Content-Type: HTML whatever its first bytes ...
        BodyCase{"html_by_type", "Content-Type: text/html\n\n\n<p>x</p>\n",
                 "007D001E 25 b\"Content-Type: text/html\\r\\n\"\n"
                 "003C0102 9 b\"text/html\"\n"
                 "001A001E 8 b\"IPM.Note\"\n"
                 "1013001E 12 b\"\\r\\n<p>x</p>\\r\\n\"\n"},
        // ... and plain text that looks like HTML or RTF stays plain text. Without
        // Content-Type a message is plain text.
        BodyCase{"plain_that_looks_like_html", "Subject: s\n\n<html>x</html>\n",
                 "007D001E 12 b\"Subject: s\\r\\n\"\n"
                 "0037001E 1 u\"s\"\n"
                 ""
                 "1000001E 16 b\"<html>x</html>\\r\\n\"\n"},
        BodyCase{"plain_doctype", "Content-Type: text/plain\n\n<!doctype html><p>x\n",
                 "007D001E 26 b\"Content-Type: text/plain\\r\\n\"\n"
                 "003C0102 10 b\"text/plain\"\n"
                 "001A001E 8 b\"IPM.Note\"\n"
                 "1000001E 21 b\"<!doctype html><p>x\\r\\n\"\n"},
        BodyCase{"rtf_by_type", "Content-Type: text/rtf\n\n{\\rtf1 x}\n",
                 "007D001E 24 b\"Content-Type: text/rtf\\r\\n\"\n"
                 "003C0102 8 b\"text/rtf\"\n"
                 "001A001E 8 b\"IPM.Note\"\n"
                 "10090102 11 b\"{\\\\rtf1 x}\\r\\n\"\n"},
        BodyCase{"only_empty_lines_store_nothing", "Subject: s\n\n\n",
                 "007D001E 12 b\"Subject: s\\r\\n\"\n0037001E 1 u\"s\"\n"},
        BodyCase{"no_body", "Subject: s\n",
                 "007D001E 12 b\"Subject: s\\r\\n\"\n0037001E 1 u\"s\"\n"},
        // Body lines that begin with a blank or TAB are body text, kept as they are.
        BodyCase{"indented_body_lines", "\nline one\n  indented\n\tand tabbed\n",
                 ""
                 "1000001E 35 b\"line one\\r\\n  indented\\r\\n\\tand tabbed\\r\\n\"\n"},
        // The bytes as sent: a zero byte, a lone CR. (Without a header field before it,
        // content with a zero byte is refused as binary: EmlLoadFile tests that.)
        BodyCase{"bytes_kept", std::string("X: 1\n\na\0b\rc\n", 12),
                 "007D001E 6 b\"X: 1\\r\\n\"\n"
                 "1000001E 7 b\"a\\x00b\\rc\\r\\n\"\n"},
        // A first line that cannot be a header starts the body.
        BodyCase{"text_without_headers_is_the_body", "just text\n",
                 "1000001E 11 b\"just text\\r\\n\"\n"},
        BodyCase{"body_after_headers_without_empty_line", "Subject: s\nthis is text\n",
                 "007D001E 12 b\"Subject: s\\r\\n\"\n"
                 "0037001E 1 u\"s\"\n"
                 ""
                 "1000001E 14 b\"this is text\\r\\n\"\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EmlSingleBody, HeaderFoldedWithoutBlankDoesNotEndTheHeaders) {
  TKXEMLFile reader;
  // The second line has neither a leading blank nor a header name, yet the Subject after it must
  // still be read as a header. Compare body_after_headers_without_empty_line, where such a line
  // after the last header starts the body.
  Load(reader, "Received: from x\nby y; 1 Jan 2000\nSubject: s\n\nbody\n");
  EXPECT_EQ(reader.GetSubject(), u"s");
  EXPECT_EQ(reader.GetBody(), u"body\r\n");
}

TEST(EmlSingleBody, ByteOrderMarkBeforeTheHeaders) {
  TKXEMLFile reader;
  // Both the byte order mark and the "From -" line have to be passed over before the first header
  // is found. The literal is split after \xBF because the F of "From" is a hex digit and would
  // otherwise be taken into the escape.
  Load(reader,
       "\xEF\xBB\xBF"
       "From -\nSubject: s\n\nbody\n");
  EXPECT_EQ(reader.GetSubject(), u"s");
  EXPECT_EQ(reader.GetBody(), u"body\r\n");
}

TEST(EmlSingleBody, LineEndsAreKeptAsSent) {
  TKXEMLFile reader;
  // Goes through LoadEml, since Crlf would change the very line ends under test. The body mixes
  // LF, CRLF and a lone CR and ends without a line end; nothing may be changed or added.
  LoadEml(reader, "Subject: s\n\none\ntwo\r\nthree\rfour");
  EXPECT_EQ(reader.GetBody(), u"one\ntwo\r\nthree\rfour");
}

// A message that is one document, not text, holds it as its attachment.
struct WholeCase {
  const char* name;
  std::string text;
  // Left empty when the message gives no name; NameOf returns an empty string for an attachment
  // without a name node.
  std::u16string file_name;
  // The content after transfer decoding. A line end that closes the message stays in it, since no
  // boundary line follows to claim it: "%PDF" is expected as "%PDF\r\n".
  std::string data;
};

class EmlWholeMessageAttachment : public ::testing::TestWithParam<WholeCase> {};

// The count is asserted before the data is read, because DataOf returns null for a missing
// attachment and the line that compares the bytes dereferences it.
TEST_P(EmlWholeMessageAttachment, IsNoBody) {
  TKXEMLFile reader;
  Load(reader, GetParam().text);
  const TMSGProperties& root = reader.Properties();
  EXPECT_EQ(reader.GetBody(), u"");
  ASSERT_EQ(root.GetAttachmentCount(), 1);
  EXPECT_EQ(NameOf(root, 0), GetParam().file_name);
  EXPECT_EQ(DataOf(root, 0)->Value().Bytes(), GetParam().data);
  // The name moved into the attachment.
  EXPECT_EQ(root.FindProperty(0x3704001E, false, false), nullptr);
}

// In named_pdf both headers carry a name and the filename of Content-Disposition wins over the
// name of Content-Type. In tnef_in_base64 "eJ8+Ig==" decodes to the four bytes 78 9F 3E 22, while
// tnef_in_7bit shows that the type alone decides and content that does not look like the type is
// stored unchanged.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EmlWholeMessageAttachment,
    ::testing::Values(
        WholeCase{"image", "Content-Type: image/png\nContent-Transfer-Encoding: base64\n\nQUJD\n",
                  u"", "ABC"},
        WholeCase{"named_pdf",
                  "Content-Type: application/pdf; name=\"a.pdf\"\n"
                  "Content-Disposition: attachment; filename=\"b.pdf\"\n\n%PDF\n",
                  u"b.pdf", "%PDF\r\n"},
        WholeCase{"tnef_in_base64",
                  "Content-Type: application/ms-tnef; name=\"winmail.dat\"\n"
                  "Content-Transfer-Encoding: base64\n\neJ8+Ig==\n",
                  u"winmail.dat", std::string("\x78\x9F\x3E\x22", 4)},
        WholeCase{"tnef_in_7bit", "Content-Type: application/ms-tnef\n\nabc\n", u"", "abc\r\n"},
        WholeCase{
            "text_marked_as_attachment",
            "Content-Type: text/plain\nContent-Disposition: attachment; filename=t.txt\n\nt\n",
            u"t.txt", "t\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A whole message that is one text with a name is still read as its body.
TEST(EmlWholeMessage, NamedTextIsTheBody) {
  TKXEMLFile reader;
  // A name parameter alone does not turn a whole text message into an attachment; a disposition of
  // attachment does, as text_marked_as_attachment above shows. Inside a multipart the rule
  // differs: there a text part with a name is an attachment, see html_with_a_name.
  Load(reader, "Content-Type: text/plain; name=n.txt\n\nhello\n");
  EXPECT_EQ(reader.GetBody(), u"hello\r\n");
  EXPECT_EQ(reader.Properties().GetAttachmentCount(), 0);
}

// A whole message whose Content-Type names no type but a file is that file.
TEST(EmlWholeMessage, UnusableTypeWithANameIsAnAttachment) {
  TKXEMLFile reader;
  // The value has no slash and so gives no type and subtype. Without the name the same header
  // would leave nothing to tell the content from a text body.
  Load(reader, "Content-Type: application-x-gzip; name=\"d.gz\"\n\ngz\n");
  EXPECT_EQ(reader.GetBody(), u"");
  ASSERT_EQ(reader.Properties().GetAttachmentCount(), 1);
  EXPECT_EQ(NameOf(reader.Properties(), 0), u"d.gz");
}

// A disposition other than attachment or inline says nothing.
TEST(EmlWholeMessage, UnknownDispositionIsNoAttachment) {
  TKXEMLFile reader;
  // The disposition value is an encoded word. It is neither "attachment" nor "inline", so the
  // declared text/html decides and the content becomes the HTML body.
  Load(reader, "Content-Type: text/html\nContent-Disposition: =?utf-8?Q?x?=\n\n<p>h</p>\n");
  EXPECT_EQ(reader.GetHTMLBody(), u"<p>h</p>\r\n");
  EXPECT_EQ(reader.Properties().GetAttachmentCount(), 0);
}

// A multipart that declares no boundary cannot be cut into parts: it is read as text.
TEST(EmlWholeMessage, MultipartWithoutBoundaryIsText) {
  TKXEMLFile reader;
  Load(reader, "Content-Type: multipart/mixed\n\n--x\n\nbody\n");
  // The line "--x" looks like a boundary line but nothing declared it, so it stays in the text,
  // and so does the empty line after it.
  EXPECT_EQ(reader.GetBody(), u"--x\r\n\r\nbody\r\n");
  EXPECT_EQ(reader.Properties().GetAttachmentCount(), 0);
}

// --- Transfer encodings --------------------------------------------------------------------

struct DecodeCase {
  const char* name;
  // May hold more than one header line; first_of_two_counts passes two Content-Transfer-Encoding
  // headers in this one string.
  std::string headers;  // the attachment part's headers, "\n"-separated
  std::string body;     // with "\n" line ends
  // Holds no line end after the last line, because the line end before a boundary line belongs to
  // the boundary and not to the part.
  std::string data;     // what the attachment holds
};

class EmlTransferDecode : public ::testing::TestWithParam<DecodeCase> {};

// The part is declared application/octet-stream so that it becomes an attachment whatever the case
// holds. Its data node then shows the result of the transfer decoding with no charset conversion
// on top.
TEST_P(EmlTransferDecode, StoresTheDecodedData) {
  TKXEMLFile reader;
  Load(reader,
       Mixed(MimeText("b").Part({"Content-Type: application/octet-stream", GetParam().headers},
                                GetParam().body)));
  const TMSGProperty* data = DataOf(reader.Properties(), 0);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->Value().Bytes(), GetParam().data);
  // The size a node reports is checked apart from its bytes: it must be the decoded length, for
  // example 5 for "Hello" and not the 8 characters of its base64 form.
  EXPECT_EQ(data->ValueSize(), static_cast<int32_t>(GetParam().data.size()));
}

// In quoted_printable the "=" at the line end joins the two lines and the blank before it stays.
// In base64_stray_characters the star, the blanks and the line end are skipped, leaving
// "SGVsbG8h", which is "Hello!". Padding ends the data, so a signature after it is not decoded. In
// uuencode the "#" is 35 - 32 = 3 data bytes, and "86)C" gives the 6-bit values 24, 22, 9 and 35,
// which make up "abc".
INSTANTIATE_TEST_SUITE_P(
    Encodings, EmlTransferDecode,
    ::testing::Values(
        DecodeCase{"quoted_printable", "Content-Transfer-Encoding: quoted-printable",
                   "caf=E9 =\nau lait=3D", "caf\xE9 au lait="},
        // An "=" that starts no escape stays, as do blanks at the ends of lines.
        DecodeCase{"quoted_printable_stray_equals", "Content-Transfer-Encoding: quoted-printable",
                   "1+1=2 a=G b=4\nend  ", "1+1=2 a=G b=4\r\nend  "},
        DecodeCase{"base64", "Content-Transfer-Encoding: Base64", "SGVs\nbG8=", "Hello"},
        DecodeCase{"base64_stray_characters", "Content-Transfer-Encoding: base64", "SG*Vs\n bG8h ",
                   "Hello!"},
        DecodeCase{"base64_without_padding", "Content-Transfer-Encoding: base64", "SGVsbG8",
                   "Hello"},
        DecodeCase{"base64_text_after_padding", "Content-Transfer-Encoding: base64",
                   "SGk=\n-- \nsignature", "Hi"},
        // No blank after the colon: the value keeps its first character.
        DecodeCase{"no_blank_after_colon", "Content-Transfer-Encoding:base64", "SGk=", "Hi"},
        DecodeCase{"comment_after_mechanism", "Content-Transfer-Encoding: base64 (a comment)",
                   "SGk=", "Hi"},
        DecodeCase{"first_of_two_counts",
                   "Content-Transfer-Encoding: base64\nContent-Transfer-Encoding: 7bit",
                   "SGk=", "Hi"},
        DecodeCase{"seven_bit", "Content-Transfer-Encoding: 7bit", "a\n b", "a\r\n b"},
        DecodeCase{"eight_bit", "Content-Transfer-Encoding: 8bit", "\xE9\xFF", "\xE9\xFF"},
        DecodeCase{"binary", "Content-Transfer-Encoding: binary", std::string("\0\x01", 2),
                   std::string("\0\x01", 2)},
        DecodeCase{"uuencode", "Content-Transfer-Encoding: x-uuencode",
                   "begin 644 a.txt\n#86)C\n`\nend", "abc"},
        DecodeCase{"unknown_keeps_the_bytes", "Content-Transfer-Encoding: x-gzip64", "H4sI",
                   "H4sI"}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes of a 7bit part are kept as sent, line ends included.
TEST(EmlTransferDecode, LineEndsOfDataAreKept) {
  TKXEMLFile reader;
  // Written with real line ends and loaded without Crlf. The part's last line ends in a lone CR,
  // so the test also needs the closing boundary line to be found after a lone CR.
  LoadEml(reader,
          "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
          "Content-Type: text/csv; name=a.csv\r\n\r\na;b\nc;d\r\ne\r--b--\r\n");
  const TMSGProperty* data = DataOf(reader.Properties(), 0);
  ASSERT_NE(data, nullptr);
  // The LF and the CRLF inside the data stay as they are. The final CR is missing because it
  // belongs to the boundary line that follows.
  EXPECT_EQ(data->Value().Bytes(), "a;b\nc;d\r\ne");
}

// --- Charsets --------------------------------------------------------------------------------

struct CharsetCase {
  const char* name;
  std::string headers;
  // The raw bytes in the declared charset. They are loaded as they stand, so they must bring their
  // own line ends if a case wants some.
  std::string body;
  std::u16string text;  // GetBody
};

// Takes WithParamInterface and not TestWithParam, because EmlUtf8Text already derives from
// ::testing::Test and a second Test base would make the fixture ambiguous.
class EmlCharset : public EmlUtf8Text, public ::testing::WithParamInterface<CharsetCase> {};

TEST_P(EmlCharset, BodyBecomesText) {
  TKXEMLFile reader;
  // Crlf is applied to the headers alone. The body is appended afterwards, so its bytes reach the
  // charset decoder untouched and the expected text has no line end.
  LoadEml(reader, Crlf(GetParam().headers + "\n\n") + GetParam().body);
  EXPECT_EQ(reader.GetBody(), GetParam().text);
}

// The transfer encoding is undone before the charset: "8NLJ" becomes the bytes F0 D2 C9, which
// KOI8-R reads as the same three letters as in the koi8_r case. In latin1 the byte 80 tells the
// two tables apart, being the euro sign in windows-1252 and a control character in ISO 8859-1. In
// malformed_utf8 the E9 would begin a longer sequence that the text ends before completing, so the
// fallback applies to the whole body.
INSTANTIATE_TEST_SUITE_P(
    Charsets, EmlCharset,
    ::testing::Values(
        CharsetCase{"utf8", "Content-Type: text/plain; charset=utf-8", "caf\xC3\xA9", u"caf\u00E9"},
        CharsetCase{"utf8_upper_case_with_more_parameters",
                    "Content-Type: text/plain; charset=\"UTF-8\"; format=flowed", "\xC3\xA9",
                    u"\u00E9"},
        CharsetCase{"koi8_r", "Content-Type: text/plain; charset=KOI8-R", "\xF0\xD2\xC9",
                    u"\u041F\u0440\u0438"},
        CharsetCase{"windows_1251", "Content-Type: text/plain; charset=windows-1251",
                    "\xCF\xF0\xE8", u"\u041F\u0440\u0438"},
        CharsetCase{"shift_jis", "Content-Type: text/plain; charset=shift_jis", "\x93\xfa",
                    u"\u65E5"},
        CharsetCase{"iso_2022_jp", "Content-Type: text/plain; charset=iso-2022-jp",
                    "\x1B$BF|\x1B(B", u"\u65E5"},
        // Latin-1 is read as windows-1252, as mail programs do.
        CharsetCase{"latin1", "Content-Type: text/plain; charset=iso-8859-1", "\xE9\x80",
                    u"\u00E9\u20AC"},
        // Single-byte charsets go through a table: two- and three-byte characters, ASCII
        // text, and the bytes windows-1252 leaves unassigned keeping their value.
        CharsetCase{"iso_8859_2", "Content-Type: text/plain; charset=iso-8859-2", "\xB1\xE6 z",
                    u"\u0105\u0107 z"},
        CharsetCase{"windows_1252_unassigned", "Content-Type: text/plain; charset=windows-1252",
                    "\x81\x80\x8Dx", u"\u0081\u20AC\u008Dx"},
        CharsetCase{"ascii_in_windows_1250", "Content-Type: text/plain; charset=windows-1250",
                    "plain text", u"plain text"},
        CharsetCase{"base64_koi8_r",
                    "Content-Type: text/plain; charset=koi8-r\nContent-Transfer-Encoding: base64",
                    "8NLJ", u"\u041F\u0440\u0438"},
        // Undeclared 8-bit text: UTF-8 when it is valid UTF-8, else windows-1252.
        CharsetCase{"undeclared_utf8", "Subject: s", "\xC3\xA9", u"\u00E9"},
        CharsetCase{"undeclared_8bit", "Subject: s", "\xE9t\xE9", u"\u00E9t\u00E9"},
        // A UTF-8 body the decoder rejects is read as windows-1252 rather than lost.
        CharsetCase{"malformed_utf8", "Content-Type: text/plain; charset=utf-8", "ok \xE9",
                    u"ok \u00E9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmlUtf8Text, HtmlBodyIsConvertedToo) {
  TKXEMLFile reader;
  // The byte F0 is the letter U+041F in KOI8-R; the ASCII markup around it must come through
  // unchanged.
  LoadEml(reader, "Content-Type: text/html; charset=koi8-r\r\n\r\n<p>\xF0</p>");
  EXPECT_EQ(reader.GetHTMLBody(), u"<p>\u041F</p>");
}

TEST_F(EmlUtf8Text, AttachmentDataIsNeverConverted) {
  TKXEMLFile reader;
  // The name makes this text part an attachment, so its charset is not acted on. Had it been
  // converted, the two bytes F0 D2 would have become the four UTF-8 bytes D0 9F D1 80.
  Load(reader, Mixed(MimeText("b").Part({"Content-Type: text/plain; charset=koi8-r; name=k.txt"},
                                        "\xF0\xD2")));
  EXPECT_EQ(DataOf(reader.Properties(), 0)->Value().Bytes(), "\xF0\xD2");
}

TEST(EmlBodyHook, CalledWithTheCharsetForTextBodiesOnly) {
  TKXEMLFile reader;
  std::vector<std::pair<std::string, std::string>> calls;
  // The hook gets the body's text by reference and replaces it in place. It records the value
  // before changing it, so `calls` shows what the reader passed in and GetBody shows what it took
  // back.
  reader.OnConvertCodepage = [&](const void* sender, const std::string& charset,
                                 std::string& value) {
    EXPECT_EQ(sender, &reader);
    calls.emplace_back(charset, value);
    value = "[" + value + "]";
  };
  // Three parts, one expected call: the KOI8-R text reaches the hook, while the UTF-8 text and the
  // octet-stream attachment do not.
  Load(reader, Mixed(MimeText("b")
                         .Part({"Content-Type: text/plain; charset=koi8-r"}, "t")
                         .Part({"Content-Type: text/plain; charset=UTF-8"}, "u")
                         .Part({"Content-Type: application/octet-stream; name=a"}, "d")));
  // Fatal on purpose, since the next line reads calls[0].
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::pair<std::string, std::string>("koi8-r", "t")));
  // The brackets show that the text left behind by the hook is what gets stored and copied up as
  // the message's body.
  EXPECT_EQ(reader.GetBody(), u"[t]");
  EXPECT_EQ(DataOf(reader.Properties(), 0)->Value().Bytes(), "d");
}

// --- Parameters, names and dispositions ---------------------------------------------------

struct PartCase {
  const char* name;
  // One header line for each element. An element may start with a blank to continue the one before
  // it, as the third element of rfc2231_continuations does.
  std::vector<std::string> headers;
  bool attachment;           // else the message's plain body
  // Not looked at when `attachment` is false, because the test returns before comparing names.
  std::u16string file_name;  // ATTACH_FILENAME of the attachment
};

// Runs with UTF-8 as the 8-bit text so that names with accents survive being stored and read back.
class EmlPartKind : public EmlUtf8Text, public ::testing::WithParamInterface<PartCase> {};

TEST_P(EmlPartKind, IsBodyOrNamedAttachment) {
  MimeText mime("b");
  // This part takes the message's body before the part under test arrives. That lets the
  // attachment cases check at the end that the body is still "first".
  mime.Part({"Content-Type: text/plain"}, "first");
  std::string part = "--b\n";
  for (const std::string& header : GetParam().headers) part += header + "\n";
  mime.Raw(part + "\nsecond\n");
  TKXEMLFile reader;
  // The second part is the body only when it is a body and there is no first one.
  Load(reader, "Content-Type: multipart/mixed; boundary=b\n\n" + mime.Build());
  const TMSGProperties& root = reader.Properties();
  // A second plain text is not copied over the first, so for these cases the lack of an attachment
  // is the evidence that the part was taken for a body.
  if (!GetParam().attachment) {
    EXPECT_EQ(root.GetAttachmentCount(), 0);
    return;
  }
  ASSERT_EQ(root.GetAttachmentCount(), 1);
  EXPECT_EQ(NameOf(root, 0), GetParam().file_name);
  EXPECT_EQ(DataOf(root, 0)->Value().Bytes(), "second");
  EXPECT_EQ(reader.GetBody(), u"first");
}

INSTANTIATE_TEST_SUITE_P(
    Parts, EmlPartKind,
    ::testing::Values(
        PartCase{"no_content_type_is_text", {"X-Any: 1"}, false, u""},
        PartCase{
            "inline_text", {"Content-Type: text/plain", "Content-Disposition: inline"}, false, u""},
        PartCase{"name_ends_at_its_quote",
                 {"Content-Type: application/pdf; name=\"a.pdf\"; charset=x"},
                 true,
                 u"a.pdf"},
        PartCase{
            "unquoted_name", {"Content-Type: application/pdf; name=a.pdf; x=y"}, true, u"a.pdf"},
        PartCase{"parameter_names_in_any_case",
                 {"Content-Type: application/pdf; NAME=\"A.pdf\""},
                 true,
                 u"A.pdf"},
        PartCase{"disposition_filename_first",
                 {"Content-Type: application/pdf; name=t.pdf",
                  "Content-Disposition: attachment; filename=d.pdf"},
                 true,
                 u"d.pdf"},
        PartCase{"disposition_before_type",
                 {"Content-Disposition: attachment; filename=\"d.pdf\"",
                  "Content-Type: application/pdf"},
                 true,
                 u"d.pdf"},
        PartCase{"text_marked_as_attachment",
                 {"Content-Type: text/plain", "Content-Disposition: attachment"},
                 true,
                 u""},
        PartCase{"text_with_a_file_name",
                 {"Content-Type: text/plain", "Content-Disposition: inline; filename=n.txt"},
                 true,
                 u"n.txt"},
        PartCase{"html_with_a_name", {"Content-Type: text/html; name=p.html"}, true, u"p.html"},
        PartCase{"rfc2231_charset_and_escapes",
                 {"Content-Type: application/pdf",
                  "Content-Disposition: attachment; filename*=utf-8''%C3%A9t%C3%A9.pdf"},
                 true,
                 u"\u00E9t\u00E9.pdf"},
        PartCase{"rfc2231_continuations",
                 {"Content-Type: application/pdf",
                  "Content-Disposition: attachment; filename*0*=utf-8''%C3%A9;",
                  " filename*1=\"t\"; filename*2*=%C3%A9.pdf"},
                 true,
                 u"\u00E9t\u00E9.pdf"},
        PartCase{"encoded_word_in_quoted_name",
                 {"Content-Type: application/pdf; name=\"=?utf-8?B?w6l0w6kucGRm?=\""},
                 true,
                 u"\u00E9t\u00E9.pdf"},
        PartCase{"location_url_when_no_name",
                 {"Content-Type: image/png", "Content-Location: http://x.org/img/logo.png"},
                 true,
                 u"logo.png"},
        PartCase{
            "name_wins_over_location",
            {"Content-Type: image/png; name=n.png", "Content-Location: http://x.org/img/logo.png"},
            true,
            u"n.png"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EmlDisposition, IsKeptAsMapiDoes) {
  TKXEMLFile reader;
  // The parts differ in nothing but their disposition and content, so the flags found below can
  // come from the disposition alone. The third part has none and must get neither node.
  Load(reader, Mixed(MimeText("b")
                         .Part({"Content-Type: image/png", "Content-Disposition: inline"}, "i")
                         .Part({"Content-Type: image/png", "Content-Disposition: attachment"}, "a")
                         .Part({"Content-Type: image/png"}, "n")));
  const TMSGProperties& root = reader.Properties();
  ASSERT_EQ(root.GetAttachmentCount(), 3);
  // Dereferences the container without a check, which is why the count of 3 is asserted first.
  auto find = [&](int index, uint32_t tag) {
    return root.GetAttachment(index)->SubProperties().FindProperty(tag, false, false);
  };
  // Inline: ATTACH_FLAGS with ATT_MHTML_REF. Attachment: RENDERING_POSITION -1.
  ASSERT_NE(find(0, 0x37140003), nullptr);
  EXPECT_EQ(find(0, 0x37140003)->Value().ToInt(), 4);
  EXPECT_EQ(find(0, 0x370B0003), nullptr);
  ASSERT_NE(find(1, 0x370B0003), nullptr);
  EXPECT_EQ(find(1, 0x370B0003)->Value().ToInt(), -1);
  EXPECT_EQ(find(2, 0x37140003), nullptr);
  EXPECT_EQ(find(2, 0x370B0003), nullptr);
}

// --- Multiparts ------------------------------------------------------------------------------

TEST(EmlMultipart, AlternativeCopiesBodiesOnce) {
  // The second plain part is there to show that a body already copied to the message is not
  // replaced. The lines around the parts must not turn up anywhere in the dump.
  const std::string text = "Content-Type: multipart/alternative; boundary=\"alt\"\n\npreamble\n" +
                           MimeText("alt")
                               .Part({"Content-Type: text/plain"}, "plain")
                               .Part({"Content-Type: text/html"}, "<p>h</p>")
                               .Part({"Content-Type: text/plain"}, "third")
                               .Build() +
                           "epilogue\n";
  // TEmlReaderInternals is used here for its Boundaries(), which shows at the end whether any
  // multipart was left open.
  TEmlReaderInternals reader;
  // A body appears twice, indented inside its part's container and again at the root just after
  // it. "plain" and the HTML are copied up; "third" stays in its container because the root
  // already has a 1000001E node. The type value is 37 bytes long, and with "Content-Type: " (14)
  // and the line end (2) the header text is 53.
  EXPECT_EQ(Load(reader, text),
            "007D001E 53 b\"Content-Type: multipart/alternative; boundary=\\\"alt\\\"\\r\\n\"\n"
            "003C0102 37 b\"multipart/alternative; boundary=\\\"alt\\\"\"\n"
            "37000000 0 -\n"
            "  007D001E 26 b\"Content-Type: text/plain\\r\\n\"\n"
            "  003C0102 10 b\"text/plain\"\n"
            "  001A001E 8 b\"IPM.Note\"\n"
            "  1000001E 5 b\"plain\"\n"
            "1000001E 5 b\"plain\"\n"
            "37000000 0 -\n"
            "  007D001E 25 b\"Content-Type: text/html\\r\\n\"\n"
            "  003C0102 9 b\"text/html\"\n"
            "  001A001E 8 b\"IPM.Note\"\n"
            "  1013001E 8 b\"<p>h</p>\"\n"
            "1013001E 8 b\"<p>h</p>\"\n"
            "37000000 0 -\n"
            "  007D001E 26 b\"Content-Type: text/plain\\r\\n\"\n"
            "  003C0102 10 b\"text/plain\"\n"
            "  001A001E 8 b\"IPM.Note\"\n"
            "  1000001E 5 b\"third\"\n");
  // The tree holds three containers, but those whose content is a body text do not count as
  // attachments.
  EXPECT_EQ(reader.Properties().GetAttachmentCount(), 0);
  // Every multipart is closed once the load is over.
  EXPECT_TRUE(reader.Boundaries().empty());
}

TEST(EmlMultipart, MixedWithNestedAlternativeAndAttachment) {
  const std::string text =
      "Content-Type: multipart/mixed; boundary=\"outer\"\n\n"
      "This is a multi-part message.\n" +
      MimeText("outer")
          .Raw("--outer\nContent-Type: multipart/alternative; boundary=\"inner\"\n\n" +
               MimeText("inner")
                   .Part({"Content-Type: text/plain"}, "text")
                   .Part({"Content-Type: text/html"}, "<html>x</html>")
                   .Build())
          .Part({"Content-Type: application/octet-stream; name=\"a.bin\"",
                 "Content-Transfer-Encoding: base64"},
                "QUJD")
          .Build();
  TKXEMLFile reader;
  // Nesting is flattened: the alternative gets a container with its headers and type alone, and
  // its parts follow as containers at the root, beside it and not inside it. Attachment index 0 is
  // therefore a.bin, although three containers stand before it.
  EXPECT_EQ(Load(reader, text),
            "007D001E 49 b\"Content-Type: multipart/mixed; boundary=\\\"outer\\\"\\r\\n\"\n"
            "003C0102 33 b\"multipart/mixed; boundary=\\\"outer\\\"\"\n"
            "37000000 0 -\n"
            "  007D001E 55 b\"Content-Type: multipart/alternative; boundary=\\\"inner\\\"\\r\\n\"\n"
            "  003C0102 39 b\"multipart/alternative; boundary=\\\"inner\\\"\"\n"
            "37000000 0 -\n"
            "  007D001E 26 b\"Content-Type: text/plain\\r\\n\"\n"
            "  003C0102 10 b\"text/plain\"\n"
            "  001A001E 8 b\"IPM.Note\"\n"
            "  1000001E 4 b\"text\"\n"
            "1000001E 4 b\"text\"\n"
            "37000000 0 -\n"
            "  007D001E 25 b\"Content-Type: text/html\\r\\n\"\n"
            "  003C0102 9 b\"text/html\"\n"
            "  001A001E 8 b\"IPM.Note\"\n"
            "  1013001E 14 b\"<html>x</html>\"\n"
            "1013001E 14 b\"<html>x</html>\"\n"
            "37000000 0 -\n"
            "  007D001E 89 b\"Content-Type: application/octet-stream; name=\\\"a.bin\\\"\\r\\n"
            "Content-Transfer-Encoding: base64\\r\\n\"\n"
            "  003C0102 38 b\"application/octet-stream; name=\\\"a.bin\\\"\"\n"
            "  3704001E 5 u\"a.bin\"\n"
            "  37010102 3 b\"ABC\"\n");
  EXPECT_EQ(reader.Properties().GetAttachmentCount(), 1);
  EXPECT_EQ(reader.GetBody(), u"text");
  EXPECT_EQ(reader.GetHTMLBody(), u"<html>x</html>");
}

// Text before an inner multipart's first part and after its closing line is neither an
// attachment nor the end of the outer multipart.
TEST(EmlMultipart, InnerPreambleAndEpilogueAreNotStored) {
  const std::string text =
      "Content-Type: multipart/mixed; boundary=o\n\nouter preamble\n" +
      MimeText("o")
          .Raw("--o\nContent-Type: multipart/alternative; boundary=i\n\ninner preamble\n" +
               MimeText("i").Part({"Content-Type: text/plain"}, "t").Build() + "inner epilogue\n\n")
          .Part({"Content-Type: image/png; name=after.png"}, "png")
          .Build() +
      "outer epilogue\n";
  TKXEMLFile reader;
  const std::string dump = Load(reader, text);
  // Searches the dump of the whole tree, so the words would be found in a body, in attachment data
  // or in a header text alike.
  for (const char* gone : {"preamble", "epilogue"}) {
    EXPECT_EQ(dump.find(gone), std::string::npos) << gone;
  }
  EXPECT_EQ(reader.GetBody(), u"t");
  ASSERT_EQ(reader.Properties().GetAttachmentCount(), 1);
  // The part after the inner epilogue is still read, so the text following the inner closing line
  // did not end the outer multipart.
  EXPECT_EQ(NameOf(reader.Properties(), 0), u"after.png");
}

TEST(EmlMultipart, EmptyPartIsAnEmptyAttachment) {
  TKXEMLFile reader;
  Load(reader, Mixed(MimeText("b")
                         .Part({"Content-Type: text/plain"}, "t")
                         .Part({"Content-Type: application/octet-stream; name=e.bin"}, "")));
  const TMSGProperties& root = reader.Properties();
  ASSERT_EQ(root.GetAttachmentCount(), 1);
  EXPECT_EQ(NameOf(root, 0), u"e.bin");
  // The data node exists even though the part is empty; it holds zero bytes, and the dereference
  // relies on that.
  EXPECT_EQ(DataOf(root, 0)->Value().Bytes(), "");
  EXPECT_EQ(DataOf(root, 0)->ValueSize(), 0);
}

TEST(EmlMultipart, DigestPartsAreMessages) {
  TKXEMLFile reader;
  // The part has no Content-Type. In a multipart/digest the default type of a part is
  // message/rfc822 and not text/plain, so "Subject: one" belongs to the enclosed message and its
  // subject becomes the attachment's display name.
  Load(reader, "Content-Type: multipart/digest; boundary=d\n\n" +
                   MimeText("d").Part({}, "Subject: one\n\nfirst").Build());
  ASSERT_EQ(reader.Properties().GetAttachmentCount(), 1);
  EXPECT_EQ(reader.Properties().GetAttachment(0)->GetAttachmentDisplayName(0), "one");
  EXPECT_EQ(reader.GetBody(), u"");
}

struct BoundaryLineCase {
  const char* name;
  std::string line;  // put between the part's body and the closing line
  // True when the line is ordinary text, so that the "after" line behind it still belongs to the
  // first part's body.
  bool kept_in_body;
};

class EmlBoundaryLine : public ::testing::TestWithParam<BoundaryLineCase> {};

// If the line counts as a boundary, "after" lands in a second part or behind the closing line, and
// neither reaches GetBody, since the first part already supplied the body. If it does not count,
// as with "--BB", both lines stay in the body.
TEST_P(EmlBoundaryLine, IsComparedWholeBarePadding) {
  const std::string text =
      "Content-Type: multipart/mixed; boundary=bb\n\n--bb\n"
      "Content-Type: text/plain\n\nbody\n" +
      GetParam().line + "\nafter\n--bb--\n";
  TKXEMLFile reader;
  Load(reader, text);
  const std::u16string body = reader.GetBody();
  EXPECT_EQ(body.find(u"after") != std::u16string::npos, GetParam().kept_in_body);
}

// Blanks after a boundary line are transport padding.
INSTANTIATE_TEST_SUITE_P(Lines, EmlBoundaryLine,
                         ::testing::Values(BoundaryLineCase{"trailing_blank", "--bb ", false},
                                           BoundaryLineCase{"trailing_tab", "--bb\t", false},
                                           BoundaryLineCase{"other_case", "--BB", true},
                                           BoundaryLineCase{"longer", "--bbb", true},
                                           BoundaryLineCase{"indented", " --bb", true},
                                           BoundaryLineCase{"opening_with_dashes", "--bb", false},
                                           BoundaryLineCase{"opening_without_dashes", "bb", false},
                                           BoundaryLineCase{"closing_without_leading_dashes",
                                                            "bb--", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Lines are first told to be text by their first byte: a boundary line starts with a dash
// or with its boundary. Closing an inner multipart keeps the first bytes of the outer
// boundaries (a bare outer line still opens a part) and drops its own (a bare inner line
// after it is text).
TEST(EmlMultipart, BareBoundaryLinesAfterAnInnerMultipartCloses) {
  TKXEMLFile reader;
  // The first "xyz" opens the inner part and "xyz--" closes the inner multipart. The bare "abc"
  // then has to open an outer part, and within it the second "xyz" is mere data, up to "abc--".
  Load(reader,
       "Content-Type: multipart/mixed; boundary=abc\n\n--abc\n"
       "Content-Type: multipart/alternative; boundary=xyz\n\nxyz\n"
       "Content-Type: text/plain\n\ninner\nxyz--\nepilogue\n"
       "abc\n"
       "Content-Type: application/octet-stream; name=t.bin\n\nxyz\nline\nabc--\n");
  EXPECT_EQ(reader.GetBody(), u"inner");
  const TMSGProperties& root = reader.Properties();
  ASSERT_EQ(root.GetAttachmentCount(), 1);
  EXPECT_EQ(NameOf(root, 0), u"t.bin");
  // The bare inner line is kept as the first line of the data. The line end before "abc--" belongs
  // to the boundary.
  EXPECT_EQ(DataOf(root, 0)->Value().Bytes(), "xyz\r\nline");
}

// A boundary that itself ends in blanks matches its lines exactly.
TEST(EmlMultipart, BoundaryEndingInBlanks) {
  TKXEMLFile reader;
  // The declared boundary ends in two blanks. The line "--a b " has one, so it is body text and
  // not a padded boundary line; the closing line carries both blanks before its two dashes.
  Load(reader,
       "Content-Type: multipart/mixed; boundary=\"a b  \"\n\n--a b  \n"
       "Content-Type: text/plain\n\nfirst\n--a b \nstill first\n--a b  --\n");
  EXPECT_EQ(reader.GetBody(), u"first\r\n--a b \r\nstill first");
}

// Boundaries are first told apart by their length modulo 64: closing an inner multipart
// whose boundary shares that class with an outer one (3 and 67 characters) must leave the
// outer boundary found, and every line of other lengths stays text.
TEST(EmlMultipart, ClosingAnInnerBoundaryKeepsOuterOnesOfTheSameLengthClass) {
  // 67 = 64 + 3, so this boundary falls into the same length class as "abc".
  const std::string inner(67, 'x');
  TKXEMLFile reader;
  // Once the inner multipart is closed, "--abc" must still open the parts that follow. In the last
  // part "--abcd" has a length outside the class and the inner boundary line is no longer
  // declared, so both are text there.
  Load(reader,
       "Content-Type: multipart/mixed; boundary=abc\n\n--abc\n"
       "Content-Type: multipart/mixed; boundary=" +
           inner + "\n\n--" + inner +
           "\n"
           "Content-Type: application/octet-stream; name=a\n\nAAAA\n--" +
           inner +
           "--\n"
           "--abc\nContent-Type: application/octet-stream; name=b\n\nBBBB\n--abc\n"
           "Content-Type: text/plain\n\n--abcd\n--" +
           inner + "\n--abc--\n");
  ASSERT_EQ(reader.Properties().GetAttachmentCount(), 2);
  EXPECT_EQ(reader.Properties().GetAttachment(1)->GetAttachmentFileName(1), "b");
  // The range constructor widens the ASCII characters one by one into UTF-16.
  EXPECT_EQ(reader.GetBody(), u"--abcd\r\n--" + std::u16string(inner.begin(), inner.end()));
}

TEST(EmlMultipart, MissingClosingLineEndsAtTheEndOfTheFile) {
  const std::string text =
      "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
      "Content-Type: text/plain\n\nline 1\nline 2\n";
  TKXEMLFile reader;
  Load(reader, text);
  EXPECT_EQ(reader.GetBody(), u"line 1\r\nline 2\r\n");
}

TEST(EmlMultipart, BoundaryThatNeverOccursLeavesNoBody) {
  TKXEMLFile reader;
  // A usable boundary is declared here, so unlike a multipart without one the content is not read
  // as text: with no matching line all of it counts as preamble. "--b" belongs to no declared
  // boundary.
  Load(reader, "Content-Type: multipart/mixed; boundary=zz\n\nsome text\n--b\nmore\n");
  EXPECT_EQ(reader.GetBody(), u"");
  EXPECT_EQ(reader.Properties().Count(), 2);  // transport headers, content type
}

TEST(EmlMultipart, PartsWithoutBlankLineAfterTheirHeaders) {
  // A part whose header lines run straight into the next boundary line has no content;
  // the boundary line is left for the next part.
  const std::string text =
      "Content-Type: multipart/mixed; boundary=b\n\n"
      "--b\nContent-Type: image/gif\n--b\nContent-Type: text/plain\n\nt\n--b--\n";
  TKXEMLFile reader;
  Load(reader, text);
  // The root holds the transport headers at 0 and the content type at 1, so index 2 is the
  // container of the first part.
  const TMSGProperty* first = reader.Properties().Items(2);
  // The header text ends before the boundary line; if "--b" had been swallowed as a header, the
  // second part would be lost along with its body.
  EXPECT_EQ(first->SubProperties().Items(0)->Value().Bytes(), "Content-Type: image/gif\r\n");
  EXPECT_EQ(first->SubProperties().FindProperty(0x37010102, false, false)->Value().Bytes(), "");
  EXPECT_EQ(reader.GetBody(), u"t");
}

TEST(EmlMultipart, EmptyBoundaryParameterDeclaresNothingUsable) {
  TKXEMLFile reader;
  // An empty boundary must be treated like a missing one and the content read as text. If it were
  // used, lines made of nothing but dashes would count as boundary lines.
  Load(reader, "Content-Type: multipart/mixed; boundary=\n\nbody\n");
  EXPECT_EQ(reader.GetBody(), u"body\r\n");
}

TEST(EmlMultipart, UnquotedBoundaryEndsAtItsSemicolon) {
  TKXEMLFile reader;
  // The parameter name is in upper case and the value has no quotes. If the value ran on past the
  // semicolon, the "--b" lines would not match and the body would be empty.
  Load(reader, "Content-Type: multipart/mixed; BOUNDARY=b; charset=x\n\n" +
                   MimeText("b").Part({"Content-Type: text/plain"}, "t").Build());
  EXPECT_EQ(reader.GetBody(), u"t");
}

// --- Enclosed messages -------------------------------------------------------------------

TEST(EmlEnclosedMessage, KeepsItsExactBytesAndIsNamedBySubject) {
  // Has line ends of two kinds, a folded subject and a multipart of its own, so any parsing or
  // rewriting of the enclosed message by the outer reader would show in the bytes. Its "--x" lines
  // are not boundaries of the outer message.
  const std::string embedded =
      "Subject: inner\r\n  folded\r\nContent-Type: multipart/mixed; boundary=x\r\n\r\n"
      "--x\r\n\r\n a\n--x--";
  const std::string text =
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
      "Content-Type: message/rfc822\r\n\r\n" +
      embedded + "\r\n--b--\r\n";
  TKXEMLFile reader;
  // Loaded without Crlf, which would turn the lone LF in the enclosed message into CRLF.
  LoadEml(reader, text);
  const TMSGProperties& root = reader.Properties();
  ASSERT_EQ(root.GetAttachmentCount(), 1);
  EXPECT_EQ(DataOf(root, 0)->Value().Bytes(), embedded);
  // Unfolding removes the CRLF and nothing else: the continuation line starts with two blanks, and
  // both stay in the name.
  EXPECT_EQ(root.GetAttachment(0)->GetAttachmentDisplayName(0), "inner  folded");
  // No file name is made up.
  EXPECT_EQ(NameOf(root, 0), u"");
  // The enclosed message's subject must not be taken for the outer message's, which has none.
  EXPECT_EQ(reader.GetSubject(), u"");
}

TEST(EmlEnclosedMessage, NamedPartKeepsItsName) {
  TKXEMLFile reader;
  Load(reader, Mixed(MimeText("b").Part({"Content-Type: message/rfc822",
                                         "Content-Disposition: attachment; filename=m.eml"},
                                        "Subject: inner\n\nx")));
  const TMSGProperties& root = reader.Properties();
  ASSERT_EQ(root.GetAttachmentCount(), 1);
  EXPECT_EQ(NameOf(root, 0), u"m.eml");
  // With a file name given, no display name (0x3001001E) is made from the enclosed subject.
  EXPECT_EQ(root.GetAttachment(0)->SubProperties().FindProperty(0x3001001E, false, false), nullptr);
}

// --- Folding of text parts ----------------------------------------------------------------

TEST(EmlFold, RtfBodyIsCopiedWithEntitiesDecoded) {
  const std::string text =
      Mixed(MimeText("b").Part({"Content-Type: text/rtf"}, "{\\rtf1 caf&#233; &amp; co}"));
  TKXEMLFile reader;
  Load(reader, text);
  const TMSGProperties& root = reader.Properties();
  // Index 2 is the part's container, after the root's own transport headers and content type.
  // FindProperty on the root finds the copy.
  const TMSGProperty* part_rtf =
      root.Items(2)->SubProperties().FindProperty(0x10090102, false, false);
  const TMSGProperty* copied = root.FindProperty(0x10090102, false, false);
  ASSERT_NE(part_rtf, nullptr);
  ASSERT_NE(copied, nullptr);
  // The part keeps the text as read; the message gets it as the RTF accessor gives it.
  EXPECT_EQ(part_rtf->Value().Bytes(), "{\\rtf1 caf&#233; &amp; co}");
  // "&#233;" is the character U+00E9 and "&amp;" a plain ampersand. The braces and the \rtf1
  // control word are left as they are.
  EXPECT_EQ(copied->Value().ToText(), u"{\\rtf1 caf\u00E9 & co}");
}

TEST(EmlFold, BodiesAreCopiedByteForByte) {
  const std::string text =
      "Content-Type: multipart/alternative; boundary=b\n\n" +
      MimeText("b").Part({"Content-Type: text/plain; charset=us-ascii"}, "a\tb\x7F").Build();
  TKXEMLFile reader;
  Load(reader, text);
  const TMSGProperty* copied = reader.Properties().FindProperty(0x1000001E, false, false);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->Value().Bytes(), "a\tb\x7F");
}

// A multipart two levels down: once its innermost multipart closes, the middle multipart
// goes on, so its later parts (inline images, say) and the outer multipart's further
// parts are all read.
TEST(EmlFold, PartsAfterADoublyNestedMultipartAreRead) {
  const std::string text =
      "Content-Type: multipart/mixed; boundary=m\n\n"
      "--m\nContent-Type: multipart/related; boundary=r\n\n"
      "--r\nContent-Type: multipart/alternative; boundary=a\n\n"
      "--a\nContent-Type: text/plain\n\nplain\n"
      "--a\nContent-Type: text/html\n\n<html>h</html>\n"
      "--a--\n\n"
      "--r\nContent-Type: image/png; name=i.png\n\npng\n"
      "--r--\n\n"
      "--m\nContent-Type: application/pdf; name=d.pdf\n\npdf\n"
      "--m--\n";
  // TEmlReaderInternals is needed for the check on Boundaries() at the end. While the innermost
  // parts are read, three boundaries are open, m, r and a, and they close one after the other as
  // "--a--", "--r--" and "--m--" are met.
  TEmlReaderInternals reader;
  Load(reader, text);
  EXPECT_EQ(reader.GetBody(), u"plain");
  EXPECT_EQ(reader.GetHTMLBody(), u"<html>h</html>");
  // The order is that of the file: i.png from the related multipart, then d.pdf from the outer
  // one. Losing the middle multipart when the alternative closes would lose i.png.
  ASSERT_EQ(reader.Properties().GetAttachmentCount(), 2);
  EXPECT_EQ(NameOf(reader.Properties(), 0), u"i.png");
  EXPECT_EQ(NameOf(reader.Properties(), 1), u"d.pdf");
  EXPECT_TRUE(reader.Boundaries().empty());
}

// A part of an enclosing multipart that follows an inner part without a closing line
// between them still opens a part.
TEST(EmlFold, EnclosingPartWithoutClosingLineIsRead) {
  const std::string text =
      "Content-Type: multipart/mixed; boundary=m\n\n"
      "--m\nContent-Type: multipart/related; boundary=r\n\n"
      "--r\nContent-Type: multipart/alternative; boundary=a\n\n"
      "--a\nContent-Type: text/plain\n\nplain\n"
      "--r\nContent-Type: image/png; name=i.png\n\npng\n"
      "--m--\n";
  TKXEMLFile reader;
  // No "--a--" or "--r--" line ever comes. The "--r" line has to end the alternative as well as
  // open the image part, and "--m--" has to end the related multipart.
  Load(reader, text);
  EXPECT_EQ(reader.GetBody(), u"plain");
  ASSERT_EQ(reader.Properties().GetAttachmentCount(), 1);
  EXPECT_EQ(NameOf(reader.Properties(), 0), u"i.png");
}

// --- Hostile shapes ------------------------------------------------------------------------

TEST(EmlHostile, DeepNestingIsBoundedByTheLimit) {
  const int depth = 10000;
  std::string text = "Content-Type: multipart/mixed; boundary=b0\n\n";
  // Step i opens a part of boundary b<i> and declares b<i+1> for the next step, so the text nests
  // 10000 multiparts below the outermost one.
  for (int i = 0; i < depth; ++i) {
    text += "--b" + std::to_string(i) + "\nContent-Type: multipart/mixed; boundary=b" +
            std::to_string(i + 1) + "\n\n";
  }
  text += "--b" + std::to_string(depth) + "\nContent-Type: text/plain\n\ndeep\n";
  // Closes from the innermost boundary outwards, as a well-formed message would. Beyond the depth
  // limit these lines match no open boundary and are part of the data.
  for (int i = depth; i >= 0; --i) text += "--b" + std::to_string(i) + "--\n";
  TEmlReaderInternals reader;
  // The load has to finish without an exception: too deep a nesting is cut off at the limit and
  // not treated as an error.
  ASSERT_NO_THROW(Load(reader, text));
  EXPECT_TRUE(reader.Boundaries().empty());
  // The multipart below the deepest one the limit allows is read as plain data.
  EXPECT_EQ(reader.Properties().GetAttachmentCount(), 1);
}

TEST(EmlHostile, ManyPartsWithoutBlankLinesKeepTransportTextsSmall) {
  std::string text = "Content-Type: multipart/mixed; boundary=b\n\n";
  const int parts = 20000;
  // No empty line ends the headers of a part, so the next boundary line has to. If a part's header
  // text ran on to the end of the file, the texts of 20000 parts would add up to a size that grows
  // with the square of their number.
  for (int i = 0; i < parts; ++i) text += "--b\nX-N: " + std::to_string(i) + "\n";
  TKXEMLFile reader;
  Load(reader, text);
  size_t total = 0;
  for (const auto& node : reader.Properties()) {
    for (const auto& sub : node->SubProperties()) {
      // Adds up the header texts stored within the parts; the root's own header text is a direct
      // child of the root and is not counted.
      if (sub->TagID() == 0x007D001E) total += sub->Value().Bytes().size();
    }
  }
  // Twice the input leaves room for the CRLF that each line gained on loading, while the total
  // stays linear in the input.
  EXPECT_LT(total, text.size() * 2);
}

TEST(EmlHostile, ManySmallParts) {
  MimeText mime("b");
  const int parts = 100000;
  for (int i = 0; i < parts; ++i) mime.Part({"Content-Type: text/plain"}, "p");
  TKXEMLFile reader;
  Load(reader, "Content-Type: multipart/mixed; boundary=b\n\n" + mime.Build());
  // Each part's container, and the first body copied up.
  EXPECT_EQ(reader.Properties().Count(), 2 + parts + 1);
  EXPECT_EQ(reader.GetBody(), u"p");
}

TEST(EmlHostile, OneGiantLine) {
  // 20 << 20 is 20 MiB, 20971520 characters with no line end, so the body cannot be found by
  // reading in short lines. LoadEml adds nothing, and the expected size is exact.
  std::string text = "Subject: big\n\n" + std::string(20 << 20, 'x');
  TKXEMLFile reader;
  LoadEml(reader, text);
  EXPECT_EQ(reader.GetBody().size(), 20u << 20);
}

TEST(EmlHostile, ManyContentTypesInOneBlock) {
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    text += "Content-Type: multipart/mixed; boundary=x" + std::to_string(i) + "\n";
  }
  text += "\n--x0\n\nbody\n--x0--\n";
  TKXEMLFile reader;
  Load(reader, text);
  // The first one counts.
  EXPECT_EQ(reader.GetBody(), u"body");
}

TEST(EmlHostile, ManyParametersAndSections) {
  std::string value = "application/pdf";
  // Builds the sections name*0 to name*4999 with one letter each. Joined they make a name of 5000
  // letters, so a dropped section would show in the length. The name also makes the test cover a
  // long parameter list on a single header line.
  for (int i = 0; i < 5000; ++i) value += "; name*" + std::to_string(i) + "=a";
  TKXEMLFile reader;
  Load(reader, Mixed(MimeText("b").Part({"Content-Type: " + value}, "x")));
  EXPECT_EQ(NameOf(reader.Properties(), 0), std::u16string(5000, u'a'));
}

}  // namespace
}  // namespace kx
