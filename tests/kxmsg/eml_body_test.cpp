// MIME parts and bodies: single bodies, multiparts, the boundary stack, transfer
// encodings, charsets and the folding of text parts into the message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codepage/codecs.h"
#include "kxmsg/eml_reader.h"
#include "kxmsg/limits.h"
#include "tests/support/eml_builder.h"

namespace kx {
namespace {

using test::Crlf;
using test::DumpTree;
using test::LoadEml;
using test::MimeText;

std::string Load(TKXEMLFile& reader, const std::string& lf_text) {
  LoadEml(reader, Crlf(lf_text));
  return DumpTree(reader.Properties());
}

std::string DumpOf(const std::string& lf_text) {
  TKXEMLFile reader;
  return Load(reader, lf_text);
}

// --- Single bodies -----------------------------------------------------------------------

struct BodyCase {
  const char* name;
  std::string text;  // with "\n" line ends
  std::string dump;
};

class EmlSingleBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(EmlSingleBody, StoresTheBody) { EXPECT_EQ(DumpOf(GetParam().text), GetParam().dump); }

INSTANTIATE_TEST_SUITE_P(
    Bodies, EmlSingleBody,
    ::testing::Values(
        BodyCase{"text_plain", "Content-Type: text/plain\n\nHello\n",
                 "007D001E 26 b\"Content-Type: text/plain\\r\\n\"\n"
                 "001A001E 8 b\"IPM.Note\"\n"
                 "003C0102 10 b\"text/plain\"\n"
                 "1000001E 7 b\"Hello\\r\\n\"\n"},
        // The kept lines start with the empty line, so the text begins with CR LF + "<HTML".
        BodyCase{"html_after_one_blank_line", "Content-Type: text/html\n\n\n<html>x</html>\n",
                 "007D001E 25 b\"Content-Type: text/html\\r\\n\"\n"
                 "001A001E 8 b\"IPM.Note\"\n"
                 "003C0102 9 b\"text/html\"\n"
                 "1013001E 18 b\"\\r\\n<html>x</html>\\r\\n\"\n"},
        BodyCase{"html_after_two_blank_lines_is_plain", "Subject: s\n\n\n\n<html>x</html>\n",
                 "007D001E 12 b\"Subject: s\\r\\n\"\n"
                 "0037001E 1 u\"s\"\n"
                 "1000001E 20 b\"\\r\\n\\r\\n<html>x</html>\\r\\n\"\n"},
        // The body kind comes from the text, not from the declared type.
        BodyCase{"doctype_in_plain_part", "\n<!doctype html><p>x\n",
                 "1013001E 21 b\"<!doctype html><p>x\\r\\n\"\n"},
        BodyCase{"rtf", "\n{\\rtf1\\ansi x}\n", "10090102 16 b\"{\\\\rtf1\\\\ansi x}\\r\\n\"\n"},
        BodyCase{"only_empty_lines_store_nothing", "Subject: s\n\n\n",
                 "007D001E 12 b\"Subject: s\\r\\n\"\n0037001E 1 u\"s\"\n"},
        BodyCase{"no_body", "Subject: s\n",
                 "007D001E 12 b\"Subject: s\\r\\n\"\n0037001E 1 u\"s\"\n"},
        // A body line beginning with a blank is joined to the line before it, unless that
        // line is empty.
        BodyCase{"continuation_in_body", "\nline one\n  joined\n\n  alone\n",
                 "1000001E 28 b\"line one joined\\r\\n\\r\\n  alone\\r\\n\"\n"},
        // Bytes of any value pass unchanged: NUL, 8-bit, lone CR as a line end.
        BodyCase{"bytes_kept", std::string("\na\0b\xE9\x81\rc\n", 9),
                 "1000001E 10 b\"a\\x00b\\xE9\\x81\\r\\nc\\r\\n\"\n"},
        BodyCase{"no_headers_no_blank_line_reads_body_as_headers", "just text\n",
                 "007D001E 11 b\"just text\\r\\n\"\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Transfer encodings and charsets ---------------------------------------------------

struct DecodeCase {
  const char* name;
  std::string headers;  // the part's headers, "\n"-separated
  std::string body;
  std::string stored;  // the body node's value; "" when none is stored
};

class EmlTransferDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(EmlTransferDecode, StoresTheDecodedBody) {
  TKXEMLFile reader;
  LoadEml(reader, Crlf(GetParam().headers + "\n\n" + GetParam().body));
  const TMSGProperty* body = reader.Properties().FindProperty(0x1000001E, false, false);
  if (GetParam().stored.empty()) {
    EXPECT_EQ(body, nullptr);
    return;
  }
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->Value().Bytes(), GetParam().stored);
  EXPECT_EQ(body->ValueSize(), static_cast<int32_t>(GetParam().stored.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, EmlTransferDecode,
    ::testing::Values(
        DecodeCase{"quoted_printable", "Content-Transfer-Encoding: quoted-printable",
                   "caf=E9 =\nau lait=3D\n", "caf\xE9 au lait=\r\n"},
        DecodeCase{"base64", "Content-Transfer-Encoding: Base64", "SGVs\nbG8=\n", "Hello"},
        DecodeCase{"seven_bit", "Content-Transfer-Encoding: 7bit", "a\n", "a\r\n"},
        DecodeCase{"eight_bit", "Content-Transfer-Encoding: 8bit", "\xE9\n", "\xE9\r\n"},
        DecodeCase{"binary", "Content-Transfer-Encoding: binary", "b\n", "b\r\n"},
        DecodeCase{"uuencode_stores_nothing", "Content-Transfer-Encoding: x-uuencode",
                   "begin 644 a\n", ""},
        DecodeCase{"unknown_stores_nothing", "Content-Transfer-Encoding: 9bit", "a\n", ""},
        // The library's 8-bit text is UTF-8 itself: every character is kept.
        DecodeCase{"utf8_decoded_to_ansi", "Content-Type: text/plain; charset=utf-8",
                   "caf\xC3\xA9 \xE2\x82\xAC\n", "caf\xC3\xA9 \xE2\x82\xAC\r\n"},
        DecodeCase{"utf8_upper_case_name", "Content-Type: text/plain; charset=UTF-8", "\xC3\xA9\n",
                   "\xC3\xA9\r\n"},
        DecodeCase{"utf8_cyrillic", "Content-Type: text/plain; charset=utf-8", "\xD0\x9F\n",
                   "\xD0\x9F\r\n"},
        // The charset keeps whatever follows it, and then is not UTF-8 any more.
        DecodeCase{"utf8_with_tail_is_not_decoded",
                   "Content-Type: text/plain; charset=\"utf-8\"; format=flowed", "\xC3\xA9\n",
                   "\xC3\xA9\r\n"},
        DecodeCase{"base64_utf8",
                   "Content-Type: text/plain; charset=utf-8\n"
                   "Content-Transfer-Encoding: base64",
                   "w6k=\n", "\xC3\xA9"},
        // A UTF-8 body the decoder rejects keeps its transfer-decoded bytes.
        DecodeCase{"malformed_utf8_kept", "Content-Type: text/plain; charset=utf-8",
                   "ok \xC3\x28 \xE9 end\n", "ok \xC3\x28 \xE9 end\r\n"},
        DecodeCase{"malformed_utf8_qp_kept",
                   "Content-Type: text/plain; charset=utf-8\n"
                   "Content-Transfer-Encoding: quoted-printable",
                   "=E9t=E9\n", "\xE9t\xE9\r\n"},
        DecodeCase{"latin1_bytes_unchanged", "Content-Type: text/plain; charset=iso-8859-1",
                   "\xE9\xFF\x81\n", "\xE9\xFF\x81\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EmlBodyHook, CalledWithTheCharsetForBodiesAndData) {
  TKXEMLFile reader;
  std::vector<std::pair<std::string, std::string>> calls;
  reader.OnConvertCodepage = [&](const void* sender, const std::string& charset,
                                 std::string& value) {
    EXPECT_EQ(sender, &reader);
    calls.emplace_back(charset, value);
    value = "[" + value + "]";
  };
  const std::string text = "Content-Type: multipart/mixed; boundary=b\n\n" +
                           MimeText("b")
                               .Part({"Content-Type: text/plain; charset=koi8-r"}, "t")
                               .Part({"Content-Type: text/plain; charset=UTF-8"}, "u")
                               .Part({"Content-Type: application/octet-stream; name=a"}, "d")
                               .Build();
  Load(reader, text);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::pair<std::string, std::string>("koi8-r", "t\r\n")));
  // The attachment has no charset of its own: Charset was emptied by its header block.
  EXPECT_EQ(calls[1], (std::pair<std::string, std::string>("", "d\r\n")));
  EXPECT_EQ(reader.GetBody(), u"[t\r\n]");
}

// --- Multiparts ------------------------------------------------------------------------

TEST(EmlMultipart, AlternativeCopiesBodiesOnce) {
  const std::string text = "Content-Type: multipart/alternative; boundary=\"alt\"\n\npreamble\n" +
                           MimeText("alt")
                               .Part({"Content-Type: text/plain"}, "plain")
                               .Part({"Content-Type: text/html"}, "<html>h</html>")
                               .Part({"Content-Type: text/plain"}, "third")
                               .Build() +
                           "epilogue\n";
  TKXEMLFile reader;
  EXPECT_EQ(Load(reader, text),
            "007D001E 53 b\"Content-Type: multipart/alternative; boundary=\\\"alt\\\"\\r\\n\"\n"
            "003C0102 37 b\"multipart/alternative; boundary=\\\"alt\\\"\"\n"
            "37000000 0 -\n"
            "  007D001E 26 b\"Content-Type: text/plain\\r\\n\"\n"
            "  001A001E 8 b\"IPM.Note\"\n"
            "  003C0102 10 b\"text/plain\"\n"
            "  1000001E 7 b\"plain\\r\\n\"\n"
            "1000001E 7 b\"plain\\r\\n\"\n"
            "37000000 0 -\n"
            "  007D001E 25 b\"Content-Type: text/html\\r\\n\"\n"
            "  001A001E 8 b\"IPM.Note\"\n"
            "  003C0102 9 b\"text/html\"\n"
            "  1013001E 16 b\"<html>h</html>\\r\\n\"\n"
            "1013001E 16 b\"<html>h</html>\\r\\n\"\n"
            "37000000 0 -\n"
            "  007D001E 26 b\"Content-Type: text/plain\\r\\n\"\n"
            "  001A001E 8 b\"IPM.Note\"\n"
            "  003C0102 10 b\"text/plain\"\n"
            "  1000001E 7 b\"third\\r\\n\"\n");
  EXPECT_EQ(reader.Properties().GetAttachmentCount(), 0);
  EXPECT_EQ(reader.Boundaries(), std::vector<std::string>{"alt"});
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
  EXPECT_EQ(Load(reader, text),
            "007D001E 49 b\"Content-Type: multipart/mixed; boundary=\\\"outer\\\"\\r\\n\"\n"
            "003C0102 33 b\"multipart/mixed; boundary=\\\"outer\\\"\"\n"
            "37000000 0 -\n"
            "  007D001E 55 b\"Content-Type: multipart/alternative; boundary=\\\"inner\\\"\\r\\n\"\n"
            "  003C0102 39 b\"multipart/alternative; boundary=\\\"inner\\\"\"\n"
            "37000000 0 -\n"
            "  007D001E 26 b\"Content-Type: text/plain\\r\\n\"\n"
            "  001A001E 8 b\"IPM.Note\"\n"
            "  003C0102 10 b\"text/plain\"\n"
            "  1000001E 6 b\"text\\r\\n\"\n"
            "1000001E 6 b\"text\\r\\n\"\n"
            "37000000 0 -\n"
            "  007D001E 25 b\"Content-Type: text/html\\r\\n\"\n"
            "  001A001E 8 b\"IPM.Note\"\n"
            "  003C0102 9 b\"text/html\"\n"
            "  1013001E 16 b\"<html>x</html>\\r\\n\"\n"
            "1013001E 16 b\"<html>x</html>\\r\\n\"\n"
            "37000000 0 -\n"
            "  007D001E 89 b\"Content-Type: application/octet-stream; name=\\\"a.bin\\\"\\r\\n"
            "Content-Transfer-Encoding: base64\\r\\n\"\n"
            "  003C0102 38 b\"application/octet-stream; name=\\\"a.bin\\\"\"\n"
            "  3704001E 5 u\"a.bin\"\n"
            "  37010102 3 b\"ABC\"\n");
  EXPECT_EQ(reader.Properties().GetAttachmentCount(), 1);
  EXPECT_EQ(reader.Boundaries(), std::vector<std::string>{"outer"});
  EXPECT_EQ(reader.Boundary(), "outer");
  EXPECT_EQ(reader.GetBody(), u"text\r\n");
  EXPECT_EQ(reader.GetHTMLBody(), u"<html>x</html>\r\n");
}

TEST(EmlMultipart, InnerPreambleBecomesDataOfTheInnerContainer) {
  const std::string text =
      "Content-Type: multipart/mixed; boundary=o\n\nouter preamble\n" +
      MimeText("o")
          .Raw("--o\nContent-Type: multipart/alternative; boundary=i\n\ninner preamble\n" +
               MimeText("i").Part({"Content-Type: text/plain"}, "t").Build())
          .Build();
  TKXEMLFile reader;
  const std::string dump = Load(reader, text);
  EXPECT_EQ(dump.find("outer preamble"), std::string::npos);
  const TMSGProperty* inner = reader.Properties().Items(2);
  EXPECT_EQ(test::DumpNode(*inner),
            "37000000 0 -\n"
            "  007D001E 49 b\"Content-Type: multipart/alternative; boundary=i\\r\\n\"\n"
            "  003C0102 33 b\"multipart/alternative; boundary=i\"\n"
            "  37010102 16 b\"inner preamble\\r\\n\"\n");
  // It counts as an attachment without a file name.
  EXPECT_EQ(reader.Properties().GetAttachmentCount(), 1);
  EXPECT_EQ(reader.Properties().GetAttachment(0), inner);
}

TEST(EmlMultipart, NonTextPartsAreData) {
  const std::string text = "Content-Type: multipart/mixed; boundary=b\n\n" +
                           MimeText("b")
                               .Part({}, "no type")
                               .Part({"Content-Type: image/png"}, "readable")
                               .Part({"Content-Type: text/plain; name=\"n.txt\""}, "named")
                               .Build();
  TKXEMLFile reader;
  Load(reader, text);
  const TMSGProperties& root = reader.Properties();
  EXPECT_EQ(root.GetAttachmentCount(), 3);
  EXPECT_EQ(root.GetBody(), u"");
  EXPECT_EQ(test::DumpNode(*root.GetAttachment(0)),
            "37000000 0 -\n  37010102 9 b\"no type\\r\\n\"\n");
  EXPECT_EQ(root.GetAttachment(1)
                ->SubProperties()
                .FindProperty(0x37010102, false, false)
                ->Value()
                .Bytes(),
            "readable\r\n");
  EXPECT_EQ(root.GetAttachment(2)
                ->SubProperties()
                .FindProperty(0x37010102, false, false)
                ->Value()
                .Bytes(),
            "named\r\n");
}

TEST(EmlMultipart, Rfc822PartIsKeptAsData) {
  const std::string embedded =
      "Subject: inner\n  folded\nContent-Type: multipart/mixed; boundary=x\n\n--x\n\n a\n--x--\n";
  const std::string text = "Content-Type: multipart/mixed; boundary=b\n\n" +
                           MimeText("b").Part({"Content-Type: message/rfc822"}, embedded).Build();
  TKXEMLFile reader;
  Load(reader, text);
  const TMSGProperty* part = reader.Properties().GetAttachment(0);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->SubProperties().FindProperty(0x37010102, false, false)->Value().Bytes(),
            "Subject: inner folded\r\nContent-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n"
            "\r\n a\r\n--x--\r\n");
  EXPECT_EQ(reader.Properties().GetSubject(), u"");
  EXPECT_EQ(reader.Boundaries(), std::vector<std::string>{"b"});
}

TEST(EmlMultipart, TnefPartKeepsItsBytes) {
  const std::string tnef("\x78\x9F\x3E\x22\x01\x06\x90\x08\x00", 9);
  const std::string text = "Content-Type: multipart/mixed; boundary=b\n\n" +
                           MimeText("b")
                               .Part({"Content-Type: text/plain"}, "see attachment")
                               .Part({"Content-Type: application/ms-tnef; name=\"winmail.dat\"",
                                      "Content-Transfer-Encoding: base64"},
                                     EncodeBase64(tnef))
                               .Build();
  TKXEMLFile reader;
  Load(reader, text);
  const TMSGProperties& root = reader.Properties();
  ASSERT_EQ(root.GetAttachmentCount(), 1);
  const TMSGProperty* data =
      root.GetAttachment(0)->SubProperties().FindProperty(0x37010102, false, false);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->Value().Bytes(), tnef);
  EXPECT_EQ(root.GetAttachment(0)->GetAttachmentFileName(0), "winmail.dat");
}

TEST(EmlMultipart, WholeMessageTnefGetsItsOwnContainer) {
  const std::string tnef("\x78\x9F\x3E\x22\x01\x06\x90\x08\x00", 9);
  const std::string text =
      "Subject: t\nContent-Type: application/ms-tnef; name=\"winmail.dat\"\n"
      "Content-Transfer-Encoding: base64\n\n" +
      EncodeBase64(tnef) + "\n";
  TKXEMLFile reader;
  EXPECT_EQ(Load(reader, text),
            "007D001E 102 b\"Subject: t\\r\\nContent-Type: application/ms-tnef; "
            "name=\\\"winmail.dat\\\"\\r\\nContent-Transfer-Encoding: base64\\r\\n\"\n"
            "0037001E 1 u\"t\"\n"
            "003C0102 39 b\"application/ms-tnef; name=\\\"winmail.dat\\\"\"\n"
            "37000000 0 -\n"
            "  3704001E 11 u\"winmail.dat\"\n"
            "  37010102 9 b\"x\\x9F>\\\"\\x01\\x06\\x90\\x08\\x00\"\n");
  EXPECT_EQ(reader.Target(), &reader.Properties().Items(3)->SubProperties());
  EXPECT_EQ(reader.Properties().GetAttachmentCount(), 1);
}

TEST(EmlMultipart, TnefNeedsBase64OrBinary) {
  const std::string text =
      "Content-Type: application/ms-tnef\nContent-Transfer-Encoding: 7bit\n\nabc\n";
  TKXEMLFile reader;
  Load(reader, text);
  EXPECT_EQ(reader.GetBody(), u"abc\r\n");
  EXPECT_EQ(reader.Properties().GetAttachmentCount(), 0);
}

struct BoundaryLineCase {
  const char* name;
  std::string line;  // put between the part's body and the closing line
  bool kept_in_body;
};

class EmlBoundaryLine : public ::testing::TestWithParam<BoundaryLineCase> {};

TEST_P(EmlBoundaryLine, IsComparedWholeAndExactly) {
  const std::string text =
      "Content-Type: multipart/mixed; boundary=bb\n\n--bb\n"
      "Content-Type: text/plain\n\nbody\n" +
      GetParam().line + "\nafter\n--bb--\n";
  TKXEMLFile reader;
  Load(reader, text);
  const std::u16string body = reader.GetBody();
  EXPECT_EQ(body.find(u"after") != std::u16string::npos, GetParam().kept_in_body);
}

INSTANTIATE_TEST_SUITE_P(Lines, EmlBoundaryLine,
                         ::testing::Values(BoundaryLineCase{"trailing_blank", "--bb ", true},
                                           BoundaryLineCase{"trailing_tab", "--bb\t", true},
                                           BoundaryLineCase{"other_case", "--BB", true},
                                           BoundaryLineCase{"longer", "--bbb", true},
                                           BoundaryLineCase{"opening_with_dashes", "--bb", false},
                                           BoundaryLineCase{"opening_without_dashes", "bb", false},
                                           BoundaryLineCase{"closing_without_leading_dashes",
                                                            "bb--", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EmlMultipart, ClosingLineIsUsedUpAndEpilogueIgnored) {
  const std::string text =
      "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nx\n--b--\nepilogue\n";
  TKXEMLFile reader;
  Load(reader, text);
  EXPECT_EQ(reader.Properties().GetAttachmentCount(), 1);
  EXPECT_EQ(DumpTree(reader.Properties()).find("epilogue"), std::string::npos);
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
  Load(reader, "Content-Type: multipart/mixed; boundary=zz\n\nsome text\n--b\nmore\n");
  EXPECT_EQ(reader.GetBody(), u"");
  EXPECT_EQ(reader.Properties().Count(), 2);  // transport headers, content type
}

TEST(EmlMultipart, PartsWithoutBlankLineAfterTheirHeaders) {
  // A part whose header lines run straight into the next boundary line: the header block
  // ends there (that line is used up), so its transport text holds only its own lines.
  const std::string text =
      "Content-Type: multipart/mixed; boundary=b\n\n"
      "--b\nContent-Type: image/gif\n--b\nContent-Type: text/plain\n\nt\n--b--\n";
  TKXEMLFile reader;
  Load(reader, text);
  const TMSGProperty* first = reader.Properties().Items(2);
  EXPECT_EQ(first->SubProperties().Items(0)->Value().Bytes(), "Content-Type: image/gif\r\n");
  // The next part's lines are then the body of the first.
  EXPECT_EQ(first->SubProperties().FindProperty(0x37010102, false, false)->Value().Bytes(),
            "Content-Type: text/plain\r\n\r\nt\r\n");
}

TEST(EmlMultipart, OneCharacterBoundaryIsReadAsItsOwnMultipart) {
  // Only an inner boundary of the single character "-" is read as a multipart inside the
  // part's container.
  const std::string text =
      "Content-Type: multipart/mixed; boundary=o\n\n--o\n"
      "Content-Type: multipart/alternative; boundary=-\n\n"
      "---\nContent-Type: text/plain\n\ninner text\n-----\n--o\n"
      "Content-Type: image/png\n\npng\n--o--\n";
  TKXEMLFile reader;
  Load(reader, text);
  const TMSGProperties& root = reader.Properties();
  ASSERT_GE(root.Count(), 3);
  const TMSGProperty* outer_part = root.Items(2);
  // The inner text part is a container inside the outer part's container.
  const TMSGProperty* inner = outer_part->SubProperties().FindProperty(0x37000000, false, false);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->SubProperties().FindProperty(0x1000001E, false, false)->Value().Bytes(),
            "inner text\r\n");
  // The outer part holds a text part, so it is message level and its body is copied up.
  EXPECT_EQ(reader.GetBody(), u"inner text\r\n");
  EXPECT_EQ(reader.Boundaries(), std::vector<std::string>{"o"});
  EXPECT_NE(DumpTree(root).find("b\"png\\r\\n\""), std::string::npos);
}

TEST(EmlMultipart, EmptyBoundaryParameterDeclaresNothingUsable) {
  TKXEMLFile reader;
  Load(reader, "Content-Type: multipart/mixed; boundary=\n\nbody\n");
  // An empty boundary is no multipart: the body is read as one.
  EXPECT_EQ(reader.GetBody(), u"body\r\n");
}

// --- Folding of text parts ------------------------------------------------------------

TEST(EmlFold, AttachmentsOfATextPartAreCopiedUp) {
  // A text part whose body is an encoded TNEF object keeps it in a container of its own;
  // folding the part copies that container into the message.
  const std::string text = "Content-Type: multipart/mixed; boundary=b\n\n" +
                           MimeText("b")
                               .Part({"Content-Type: text/plain; x=application/ms-tnef; name=w.dat",
                                      "Content-Transfer-Encoding: base64"},
                                     "QUJD")
                               .Build();
  TKXEMLFile reader;
  Load(reader, text);
  const TMSGProperties& root = reader.Properties();
  // The part has a name, so it is no text part: nothing is copied.
  EXPECT_EQ(root.Count(), 3);

  const std::string text_part = "Content-Type: multipart/mixed; boundary=b\n\n" +
                                MimeText("b")
                                    .Part({"Content-Type: text/plain; x=application/ms-tnef",
                                           "Content-Transfer-Encoding: base64"},
                                          "QUJD")
                                    .Build();
  TKXEMLFile folded;
  Load(folded, text_part);
  const TMSGProperties& list = folded.Properties();
  ASSERT_EQ(list.Count(), 4);
  const TMSGProperty& part = *list.Items(2);
  const TMSGProperty& copy = *list.Items(3);
  EXPECT_EQ(copy.TagID(), 0x37000000u);
  EXPECT_EQ(test::DumpNode(copy), "37000000 0 -\n  37010102 3 b\"ABC\"\n");
  // The original stays inside the part.
  EXPECT_EQ(test::DumpNode(*part.SubProperties().Items(part.SubProperties().Count() - 1)),
            "37000000 0 -\n  37010102 3 b\"ABC\"\n");
  // Only the copy counts at the root: the part holds its data one level further down.
  EXPECT_EQ(list.GetAttachmentCount(), 1);
}

TEST(EmlFold, RtfBodyIsCopiedWithEntitiesDecoded) {
  const std::string text =
      "Content-Type: multipart/mixed; boundary=b\n\n" +
      MimeText("b").Part({"Content-Type: text/rtf"}, "{\\rtf1 caf&#233; &amp; co}").Build();
  TKXEMLFile reader;
  Load(reader, text);
  const TMSGProperties& root = reader.Properties();
  const TMSGProperty* part_rtf =
      root.Items(2)->SubProperties().FindProperty(0x10090102, false, false);
  const TMSGProperty* copied = root.FindProperty(0x10090102, false, false);
  ASSERT_NE(part_rtf, nullptr);
  ASSERT_NE(copied, nullptr);
  // The part keeps the text as read; the message gets it as the RTF accessor gives it.
  EXPECT_EQ(part_rtf->Value().Bytes(), "{\\rtf1 caf&#233; &amp; co}\r\n");
  EXPECT_EQ(copied->Value().Bytes(), "{\\rtf1 caf\xC3\xA9 & co}\r\n");
  EXPECT_EQ(copied->ValueSize(), 20);
}

TEST(EmlFold, BodiesAreCopiedByteForByte) {
  const std::string body = "\x80\x81\x8D\x8F\x90\x9D\xFF\n";
  const std::string text =
      "Content-Type: multipart/alternative; boundary=b\n\n" +
      MimeText("b").Part({"Content-Type: text/plain; charset=windows-1251"}, body).Build();
  TKXEMLFile reader;
  Load(reader, text);
  const TMSGProperty* copied = reader.Properties().FindProperty(0x1000001E, false, false);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->Value().Bytes(), "\x80\x81\x8D\x8F\x90\x9D\xFF\r\n");
}

// A multipart two levels down: once its innermost multipart closes, the middle multipart
// is in force again, so its later parts (inline images, say) and the outer multipart's
// further parts are all read.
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
  TKXEMLFile reader;
  Load(reader, text);
  EXPECT_EQ(reader.GetBody(), u"plain\r\n");
  EXPECT_EQ(reader.GetHTMLBody(), u"<html>h</html>\r\n");
  ASSERT_EQ(reader.Properties().GetAttachmentCount(), 2);
  EXPECT_EQ(reader.Properties().GetAttachment(0)->GetAttachmentFileName(0), "i.png");
  EXPECT_EQ(reader.Properties().GetAttachment(1)->GetAttachmentFileName(1), "d.pdf");
  EXPECT_EQ(reader.Boundaries(), (std::vector<std::string>{"m"}));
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
  Load(reader, text);
  EXPECT_EQ(reader.GetBody(), u"plain\r\n");
  ASSERT_EQ(reader.Properties().GetAttachmentCount(), 1);
  EXPECT_EQ(reader.Properties().GetAttachment(0)->GetAttachmentFileName(0), "i.png");
}

// --- Hostile shapes ------------------------------------------------------------------------

TEST(EmlHostile, DeepNestingIsBoundedByTheStack) {
  const int depth = 10000;
  std::string text = "Content-Type: multipart/mixed; boundary=b0\n\n";
  for (int i = 0; i < depth; ++i) {
    text += "--b" + std::to_string(i) + "\nContent-Type: multipart/mixed; boundary=b" +
            std::to_string(i + 1) + "\n\n";
  }
  text += "--b" + std::to_string(depth) + "\nContent-Type: text/plain\n\ndeep\n";
  for (int i = depth; i >= 0; --i) text += "--b" + std::to_string(i) + "--\n";
  TKXEMLFile reader;
  ASSERT_NO_THROW(Load(reader, text));
  EXPECT_LE(reader.Boundaries().size(), static_cast<size_t>(limits::kMaxMimeDepth));
  // Parts below the deepest multipart the stack holds are read as plain data.
  EXPECT_GE(reader.Properties().GetAttachmentCount(), 1);
}

TEST(EmlHostile, ManyPartsWithoutBlankLinesKeepTransportTextsSmall) {
  // Every part's header block would otherwise run on to the end of the file.
  std::string text = "Content-Type: multipart/mixed; boundary=b\n\n";
  const int parts = 20000;
  for (int i = 0; i < parts; ++i) text += "--b\nX-N: " + std::to_string(i) + "\n";
  TKXEMLFile reader;
  Load(reader, text);
  size_t total = 0;
  for (const auto& node : reader.Properties()) {
    for (const auto& sub : node->SubProperties()) {
      if (sub->TagID() == 0x007D001E) total += sub->Value().Bytes().size();
    }
  }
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
  EXPECT_EQ(reader.GetBody(), u"p\r\n");
}

TEST(EmlHostile, OneGiantLine) {
  std::string text = "Subject: big\n\n" + std::string(20 << 20, 'x');
  TKXEMLFile reader;
  LoadEml(reader, text);
  EXPECT_EQ(reader.GetBody().size(), (20u << 20) + 2);
}

TEST(EmlHostile, ManyBoundaryDeclarationsInOneBlock) {
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    text += "Content-Type: multipart/mixed; boundary=x" + std::to_string(i) + "\n";
  }
  text += "\n--x99\n\nbody\n";
  TKXEMLFile reader;
  Load(reader, text);
  EXPECT_EQ(reader.Boundaries().size(), static_cast<size_t>(limits::kMaxMimeDepth));
  EXPECT_EQ(reader.Boundary(), "x99");
  EXPECT_EQ(reader.Properties().GetAttachmentCount(), 1);
}

}  // namespace
}  // namespace kx
