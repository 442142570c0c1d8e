// The EML reader's header block: the header table, the handlers, addresses and the
// transport-headers text.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "kxmsg/eml_reader.h"
#include "kxmsg/eml_reader_internal.h"
#include "platform/datetime.h"
#include "tests/support/eml_builder.h"
#include "tests/support/scoped_environment.h"

namespace kx {
namespace {

using test::Crlf;

using test::DumpTree;
using test::LoadEml;
using test::ScopedTimeZone;

// The dump of the root list after the transport-headers node, for a message made of the
// given header lines only.
std::string HeaderDump(const std::string& headers) {
  TKXEMLFile reader;
  // The case texts have no line break at their end, so the one added here ends the last header
  // line. No empty line and no body follow, so no node in the dump can come from body text.
  LoadEml(reader, Crlf(headers + "\n"));
  std::string dump = DumpTree(reader.Properties());
  // Drop the first line (the transport-headers text), which other tests check.
  const size_t end = dump.find('\n');
  // An ASSERT_ macro returns without a value and so does not compile in a function that returns a
  // string; EXPECT_ records the failure and goes on. The tag check makes sure that the line cut
  // off below is the transport text and not a property under test.
  EXPECT_TRUE(dump.starts_with("007D001E")) << dump;
  // The dump writes line breaks inside a value as escapes, so the first real newline ends the
  // first node even when the transport text holds several header lines. Headers that store nothing
  // else leave an empty string.
  return end == std::string::npos ? std::string() : dump.substr(end + 1);
}

// A dump line holds the tag, the stored size and the value: b for bytes, u for UTF-16 text, i for
// an integer, - for no value. Child nodes are indented by two blanks. Escapes do not count towards
// the size: the quoted subject has size 7, five letters and two quotes.
struct HeaderCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must be unique within its table.
  const char* name;
  std::string headers;
  std::string dump;
};

class EmlHeader : public ::testing::TestWithParam<HeaderCase> {};

// The dumps are compared as whole strings, so a missing node, an extra one, a changed order or a
// wrong size all fail. An empty expected dump says that the header leaves no node besides the
// transport text.
TEST_P(EmlHeader, StoresWhatTheTableSays) {
  EXPECT_EQ(HeaderDump(GetParam().headers), GetParam().dump);
}

// A numeric priority n is stored as 3 - n: 1 gives 2, 5 gives -2, and -2 gives 5, so results are
// not held between -2 and 2. A number too large for an integer gives 0. In subject_folded_words
// the X-End line is needed because the reader never joins the last line of the text to the one
// before; without it the third encoded word would be missing from the subject. The three words
// give "Victori", "a " and "x", which is 7 + 2 + 1 = 10 characters.
INSTANTIATE_TEST_SUITE_P(
    Table, EmlHeader,
    ::testing::Values(
        // Raw headers keep their value text as it stands, encoded words and all.
        HeaderCase{"organization", "Organization: =?x?Q?a?= Inc",
                   "8101101E 13 b\"=?x?Q?a?= Inc\"\n"},
        HeaderCase{"content_description", "Content-Description: Doc", "806F101E 3 b\"Doc\"\n"},
        HeaderCase{"content_id", "Content-ID: <part1@x>", "0008001E 9 b\"<part1@x>\"\n"},
        HeaderCase{"message_id", "Message-ID: <m@x>", "1035001E 5 b\"<m@x>\"\n"},
        HeaderCase{"thread_topic", "Thread-Topic: Plans", "0070001E 5 b\"Plans\"\n"},
        HeaderCase{"thread_index", "Thread-Index: AcE=", "00710102 4 b\"AcE=\"\n"},
        HeaderCase{"name_in_any_case", "mEsSaGe-Id: <m>", "1035001E 3 b\"<m>\"\n"},
        // The value starts after the blanks that follow the colon, if any.
        HeaderCase{"value_straight_after_colon", "subject:Hello", "0037001E 5 u\"Hello\"\n"},
        HeaderCase{"two_blanks_after_colon", "Message-ID:  <m>", "1035001E 3 b\"<m>\"\n"},
        // A header with nothing after its colon stores an empty value of size 0.
        HeaderCase{"nothing_after_colon", "Message-ID:", "1035001E 0 b\"\"\n"},
        HeaderCase{"one_blank_after_colon", "Message-ID: ", "1035001E 0 b\"\"\n"},
        HeaderCase{"unknown_header_only_in_transport_text", "X-Mailer: me", ""},
        // The obsolete form, with blanks or TABs before the colon.
        HeaderCase{"blank_before_colon", "Subject :Hello", "0037001E 5 u\"Hello\"\n"},
        HeaderCase{"blanks_and_tab_before_colon", "Message-ID \t : <m>", "1035001E 3 b\"<m>\"\n"},
        // A longer name that starts with a known one is another header.
        HeaderCase{"longer_name", "Subjects: Hello", ""},
        // Subjects: quotes stripped, encoded words decoded, stored as UTF-16.
        HeaderCase{"subject_plain", "Subject: Hello", "0037001E 5 u\"Hello\"\n"},
        // Subjects keep every character, quotes included.
        HeaderCase{"subject_quoted", "Subject: \"Hello\"", "0037001E 7 u\"\\\"Hello\\\"\"\n"},
        HeaderCase{"subject_ending_in_quote", "Subject: say \"hi\"",
                   "0037001E 8 u\"say \\\"hi\\\"\"\n"},
        // Blanks between encoded words vanish, also across folded lines; blanks inside
        // a word stay.
        HeaderCase{"subject_folded_words",
                   "Subject: =?ISO-8859-1?Q?Victori?=\n =?ISO-8859-1?Q?a_?=\n\t=?US-ASCII?Q?x?=\n"
                   "X-End: 1",
                   "0037001E 10 u\"Victoria x\"\n"},
        HeaderCase{"subject_raw_utf8",
                   "Subject: Gr\xC3\xBC\xC3\x9F"
                   "e",
                   "0037001E 5 u\"Gr\\xFC\\xDFe\"\n"},
        HeaderCase{"subject_encoded", "Subject: =?utf-8?B?w6k=?= x", "0037001E 3 u\"\\xE9 x\"\n"},
        // Priorities.
        HeaderCase{"x_priority_1", "X-Priority: 1 (Highest)", "00260003 4 i:2\n"},
        HeaderCase{"x_priority_2", "X-Priority: 2", "00260003 4 i:1\n"},
        HeaderCase{"x_priority_3", "X-Priority: 3", "00260003 4 i:0\n"},
        HeaderCase{"x_priority_4", "X-Priority: 4", "00260003 4 i:-1\n"},
        HeaderCase{"x_priority_5", "X-Priority: 5 (Lowest)", "00260003 4 i:-2\n"},
        HeaderCase{"priority_urgent", "Priority: urgent", "00260003 4 i:1\n"},
        HeaderCase{"priority_non_urgent", "Priority: non-urgent", "00260003 4 i:1\n"},
        HeaderCase{"priority_non_priority", "Priority: non-priority", "00260003 4 i:-1\n"},
        HeaderCase{"priority_normal", "Priority: normal", "00260003 4 i:0\n"},
        HeaderCase{"priority_upper_case", "X-Priority: URGENT", "00260003 4 i:1\n"},
        HeaderCase{"priority_negative_number", "X-Priority: -2", "00260003 4 i:5\n"},
        HeaderCase{"priority_out_of_range", "X-Priority: 99999999999", "00260003 4 i:0\n"},
        HeaderCase{"both_priorities", "X-Priority: 2\nPriority: urgent",
                   "00260003 4 i:1\n00260003 4 i:1\n"},
        // Content-Location.
        HeaderCase{"location_url", "Content-Location: http://x.org/a/b.png",
                   "3707001E 20 b\"http://x.org/a/b.png\"\n3704001E 5 b\"b.png\"\n"},
        HeaderCase{"location_file", "Content-Location: FILE://c/d.txt",
                   "3707001E 14 b\"FILE://c/d.txt\"\n3704001E 5 b\"d.txt\"\n"},
        HeaderCase{"location_https_ending_in_slash", "Content-Location: https://x.org/",
                   "3707001E 14 b\"https://x.org/\"\n3704001E 0 b\"\"\n"},
        HeaderCase{"location_relative", "Content-Location: a/b.png", ""},
        // Transfer encoding sets state only.
        HeaderCase{"transfer_encoding", "Content-Transfer-Encoding: base64", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// This header stores no property, so its effect shows only in the reader's state, which is still
// there after the load. The value has two blanks in front and a blank and a TAB behind; all four
// must go, or later comparisons with an upper-case name would not match.
TEST(EmlHeaders, TransferEncodingIsTrimmedAndUpperCased) {
  TEmlReaderInternals reader;
  LoadEml(reader, Crlf("Content-Transfer-Encoding:  quoted-printable \t\n\n"));
  EXPECT_EQ(reader.Encoding(), "QUOTED-PRINTABLE");
}

// The last two fields are reader state and not nodes, so they are checked apart from the dump. An
// empty string there means that the header named no such parameter.
struct ContentTypeCase {
  const char* name;
  std::string value;
  std::string dump;
  std::string charset;
  std::string boundary;
};

class EmlContentType : public ::testing::TestWithParam<ContentTypeCase> {};

TEST_P(EmlContentType, StoresClassTypeCodePageNameAndBoundary) {
  TEmlReaderInternals reader;
  // The empty line ends the header block and nothing follows it, so a type that is stored as an
  // attachment gets a data node 37010102 of size 0.
  LoadEml(reader, Crlf("Content-Type: " + GetParam().value + "\n\n"));
  std::string dump = DumpTree(reader.Properties());
  // Drops the transport-headers line as HeaderDump does, but keeps the reader at hand for the
  // state checks. Without any newline, npos + 1 wraps round to 0 and the dump stays whole, so the
  // comparison below fails with the full text shown.
  dump = dump.substr(dump.find('\n') + 1);
  EXPECT_EQ(dump, GetParam().dump);
  EXPECT_EQ(reader.Charset(), GetParam().charset);
  EXPECT_EQ(reader.Boundary(), GetParam().boundary);
}

// The raw value is kept in 003C0102 with its quotes and encoded words, while the parameters taken
// from it are unquoted and, for names, decoded. The size of 3FFD0003 is the length of the charset
// text and not that of the integer: iso-8859-1 has 10 characters, utf-8 has 5. A parameter's name
// is matched in any case, but a boundary keeps its own case (AbC), as part separators must match
// it exactly. Multipart types get neither a message class nor an attachment node from the header
// alone.
INSTANTIATE_TEST_SUITE_P(
    Values, EmlContentType,
    ::testing::Values(
        ContentTypeCase{"text_with_charset", "text/plain; charset=\"iso-8859-1\"",
                        "003C0102 32 b\"text/plain; charset=\\\"iso-8859-1\\\"\"\n"
                        "3FFD0003 10 i:28591\n"
                        "001A001E 8 b\"IPM.Note\"\n",
                        "iso-8859-1", ""},
        // Parameters end at their semicolon.
        ContentTypeCase{"charset_then_more", "text/plain; charset=utf-8; format=flowed",
                        "003C0102 40 b\"text/plain; charset=utf-8; format=flowed\"\n"
                        "3FFD0003 5 i:65001\n"
                        "001A001E 8 b\"IPM.Note\"\n",
                        "utf-8", ""},
        ContentTypeCase{"html", "TEXT/HTML",
                        "003C0102 9 b\"TEXT/HTML\"\n001A001E 8 b\"IPM.Note\"\n", "", ""},
        ContentTypeCase{"rtf", "text/rtf", "003C0102 8 b\"text/rtf\"\n001A001E 8 b\"IPM.Note\"\n",
                        "", ""},
        ContentTypeCase{"smil", "application/smil",
                        "003C0102 16 b\"application/smil\"\n001A001E 8 b\"IPM.Note\"\n", "", ""},
        // A message of another type holds it as its attachment.
        ContentTypeCase{"other_type_is_an_attachment", "image/png",
                        "003C0102 9 b\"image/png\"\n37000000 0 -\n  37010102 0 b\"\"\n", "", ""},
        // A message that is one text is its body even with a name.
        ContentTypeCase{"text_with_name", "text/plain; name=\"a.txt\"",
                        "003C0102 24 b\"text/plain; name=\\\"a.txt\\\"\"\n"
                        "001A001E 8 b\"IPM.Note\"\n"
                        "3704001E 5 u\"a.txt\"\n",
                        "", ""},
        ContentTypeCase{
            "encoded_name", "application/pdf; name=\"=?utf-8?Q?r=C3=A9sum=C3=A9.pdf?=\"",
            "003C0102 56 b\"application/pdf; name=\\\"=?utf-8?Q?r=C3=A9sum=C3=A9.pdf?=\\\"\"\n"
            "37000000 0 -\n"
            "  3704001E 10 u\"r\\xE9sum\\xE9.pdf\"\n"
            "  37010102 0 b\"\"\n",
            "", ""},
        ContentTypeCase{"name_then_more", "image/png; name=a.png; x=1",
                        "003C0102 26 b\"image/png; name=a.png; x=1\"\n"
                        "37000000 0 -\n"
                        "  3704001E 5 u\"a.png\"\n"
                        "  37010102 0 b\"\"\n",
                        "", ""},
        ContentTypeCase{"boundary_quoted_then_more", "multipart/mixed; boundary=\"b1\"; x=y",
                        "003C0102 35 b\"multipart/mixed; boundary=\\\"b1\\\"; x=y\"\n", "", "b1"},
        ContentTypeCase{"boundary_unquoted_then_more", "multipart/mixed; boundary=b1; x=y",
                        "003C0102 33 b\"multipart/mixed; boundary=b1; x=y\"\n", "", "b1"},
        ContentTypeCase{"boundary_upper_case_name", "multipart/mixed; BOUNDARY=\"AbC\"",
                        "003C0102 31 b\"multipart/mixed; BOUNDARY=\\\"AbC\\\"\"\n", "", "AbC"},
        ContentTypeCase{"charset_quoted_then_more", "text/plain; charset=\"utf-8\"; format=flowed",
                        "003C0102 42 b\"text/plain; charset=\\\"utf-8\\\"; format=flowed\"\n"
                        "3FFD0003 5 i:65001\n"
                        "001A001E 8 b\"IPM.Note\"\n",
                        "utf-8", ""},
        // A Content-Type that names no type is plain text.
        ContentTypeCase{"empty", "", "003C0102 0 b\"\"\n001A001E 8 b\"IPM.Note\"\n", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The header is one whole line with its name, since the same address syntax leads to different
// properties for To, Cc, Bcc and From.
struct AddressCase {
  const char* name;
  std::string header;
  std::string dump;
};

class EmlAddressList : public ::testing::TestWithParam<AddressCase> {};

TEST_P(EmlAddressList, StoresNamesAddressesAndRows) {
  EXPECT_EQ(HeaderDump(GetParam().header), GetParam().dump);
}

// A recipient row as the dump shows it.
std::string Row(const std::string& name, const std::string& address, int type) {
  std::string row = "0C000000 13 u\"recip_version\"\n  3001001E " + std::to_string(name.size()) +
                    " u\"" + name + "\"\n";
  // A recipient without an address has no 3003001E child at all, not an empty one.
  if (!address.empty()) {
    row += "  3003001E " + std::to_string(address.size()) + " u\"" + address + "\"\n";
  }
  return row + "  0C150003 4 i:" + std::to_string(type) + "\n";
}

// Rows come first, in header order, then the lists joined with semicolons. To stores display names
// in 0044001E and addresses in 0078001E; Cc and Bcc store the display list twice and no address
// list. Commas and semicolons both cut the list, but not inside quotes or an encoded word: B,_C
// stays one recipient and decodes to "B, C". A group's name and its closing semicolon are dropped
// and its members listed as usual. A bare address stands in for the name in To, Cc and Bcc,
// whereas From then stores no name.
INSTANTIATE_TEST_SUITE_P(
    Lists, EmlAddressList,
    ::testing::Values(
        // Every recipient has a row; one without a name is listed by its address.
        AddressCase{"single_bare_address", "To: x@y.org",
                    Row("x@y.org", "x@y.org", 1) + "0044001E 7 u\"x@y.org\"\n" +
                        "0078001E 7 u\"x@y.org\"\n"},
        AddressCase{"two_named", "To: A <x@a>, B <y@b>",
                    Row("A", "x@a", 1) + Row("B", "y@b", 1) +
                        "0044001E 3 u\"A;B\"\n0078001E 7 u\"x@a;y@b\"\n"},
        AddressCase{"named_and_bare", "To: A <x@a>, y@b",
                    Row("A", "x@a", 1) + Row("y@b", "y@b", 1) +
                        "0044001E 5 u\"A;y@b\"\n0078001E 7 u\"x@a;y@b\"\n"},
        AddressCase{"semicolons", "To: x@a; y@b",
                    Row("x@a", "x@a", 1) + Row("y@b", "y@b", 1) +
                        "0044001E 7 u\"x@a;y@b\"\n0078001E 7 u\"x@a;y@b\"\n"},
        // Cc and Bcc keep their display list also in the property the accessors read
        // first, so that they show names as To does.
        AddressCase{"cc", "Cc: Ann <a@x>, b@y",
                    Row("Ann", "a@x", 2) + Row("b@y", "b@y", 2) +
                        "0E03001E 7 u\"Ann;b@y\"\n0073001E 7 u\"Ann;b@y\"\n"},
        AddressCase{"bcc", "Bcc: \"Bo\" <b@x>",
                    Row("Bo", "b@x", 3) + "0E02001E 2 u\"Bo\"\n0072001E 2 u\"Bo\"\n"},
        // A quoted display name holding a comma is one name.
        AddressCase{
            "quoted_name_with_comma", "To: \"Lee, Ann\" <ann@x>",
            Row("Lee, Ann", "ann@x", 1) + "0044001E 8 u\"Lee, Ann\"\n" + "0078001E 5 u\"ann@x\"\n"},
        // Names are decoded after the list is cut, in the rows too.
        AddressCase{"encoded_names", "To: =?utf-8?Q?J=C3=B6rg?= <j@x>, =?utf-8?Q?B,_C?= <b@x>",
                    "0C000000 13 u\"recip_version\"\n  3001001E 5 u\"J\\xF6rg\"\n"
                    "  3003001E 3 u\"j@x\"\n  0C150003 4 i:1\n" +
                        Row("B, C", "b@x", 1) +
                        "0044001E 9 u\"J\\xF6rg;B, C\"\n0078001E 7 u\"j@x;b@x\"\n"},
        // A name that decodes to line breaks only is no name.
        AddressCase{
            "name_of_controls", "To: =?utf-8?b?Cg==?= <bad@x>",
            Row("bad@x", "bad@x", 1) + "0044001E 5 u\"bad@x\"\n" + "0078001E 5 u\"bad@x\"\n"},
        AddressCase{"group", "To: team: a@x, B <b@y>;",
                    Row("a@x", "a@x", 1) + Row("B", "b@y", 1) +
                        "0044001E 5 u\"a@x;B\"\n0078001E 7 u\"a@x;b@y\"\n"},
        AddressCase{"empty_group", "To: undisclosed-recipients:;", ""},
        AddressCase{"trailing_comma", "To: a@x,",
                    Row("a@x", "a@x", 1) + "0044001E 3 u\"a@x\"\n0078001E 3 u\"a@x\"\n"},
        // A name without an address gives a row without one.
        AddressCase{"name_only", "To: Someone",
                    Row("Someone", "", 1) + "0044001E 7 u\"Someone\"\n"},
        // From names the sender: the first mailbox, no recipient row.
        AddressCase{"from_named", "From: Ann Lee <ann@x.org>",
                    "0042001E 7 u\"Ann Lee\"\n0065001E 9 u\"ann@x.org\"\n"},
        AddressCase{"from_bare", "From: ann@x.org", "0065001E 9 u\"ann@x.org\"\n"},
        AddressCase{"from_quoted_with_comma", "From: \"Lee, Ann\" <ann@x>",
                    "0042001E 8 u\"Lee, Ann\"\n0065001E 5 u\"ann@x\"\n"},
        AddressCase{"from_several", "From: A <a@x>, B <b@y>",
                    "0042001E 1 u\"A\"\n0065001E 3 u\"a@x\"\n"},
        AddressCase{"from_comment", "From: ann@x (Ann Lee)",
                    "0042001E 7 u\"Ann Lee\"\n0065001E 5 u\"ann@x\"\n"},
        AddressCase{"empty", "To: ", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The accessors give every recipient as "Name <address>", as for .msg.
TEST(EmlRecipients, AccessorsGiveNameAndAddressOfEveryRecipient) {
  TKXEMLFile reader;
  LoadEml(reader, Crlf("From: \"Doe, John\" <j@x.org>\n"
                       "To: \"Doe, Jane\" <jane@x.org>, bob@y.org, Undisclosed:;\n"
                       "Cc: =?utf-8?Q?J=C3=B6rg?= <joerg@z.de>, carl@z.de\n"
                       "Bcc: Dora <d@w.org>\n\n"));
  EXPECT_EQ(reader.GetSenderName(), u"\"Doe, John\" <j@x.org>");
  EXPECT_EQ(reader.GetSenderAddress(), u"j@x.org");
  EXPECT_EQ(reader.GetRecipientName(), u"\"Doe, Jane\" <jane@x.org>;bob@y.org");
  EXPECT_EQ(reader.GetCC(), u"J\u00F6rg <joerg@z.de>;carl@z.de");
  EXPECT_EQ(reader.GetBCC(), u"Dora <d@w.org>");
}

// The input mixes an encoded word in koi8-r, one in UTF-8 and raw UTF-8 bytes, and its characters
// lie outside Latin-1, so a step that narrows text to one byte per character would show here. The
// blank before the euro sign stays, because blanks vanish only between two encoded words.
TEST(EmlRecipients, EveryCharacterOfNamesSurvives) {
  TKXEMLFile reader;
  LoadEml(reader, Crlf("To: =?koi8-r?Q?=F0=D2=C9?= <a@x>, \xD0\x9F\xD1\x91\xD1\x82\xD1\x80 <b@x>\n"
                       "Subject: =?utf-8?B?0J/RgNC40LLQtdGC?= \xE2\x82\xAC\n\n"));
  EXPECT_EQ(reader.GetRecipientName(), u"\u041F\u0440\u0438 <a@x>;\u041F\u0451\u0442\u0440 <b@x>");
  EXPECT_EQ(reader.GetSubject(), u"\u041F\u0440\u0438\u0432\u0435\u0442 \u20AC");
}

struct StripCase {
  std::string in;
  std::string out;
};

// The two ends follow different rules. In front, blanks and controls go and then one quote, so
// ""abc"" keeps its second opening quote. At the end, quotes, blanks and controls go in any mix
// until another character is met. Quotes in the middle stay. The byte A0 is no blank here: where
// char is signed it is negative, so a plain comparison with the blank would wrongly trim it.
TEST(EmlHeaders, StripQuotes) {
  const StripCase cases[] = {
      {"  \"abc\"  ", "abc"},
      {"\"\"abc\"\"", "\"abc"},
      {"abc\" \t\r\n\"", "abc"},
      {"\x01\"abc", "abc"},
      {"a\"b", "a\"b"},
      {"\"", ""},
      {"", ""},
      {"\"a b\" ", "a b"},
      {"abc\x05", "abc"},
      {"\xA0x\xA0", "\xA0x\xA0"},
  };
  for (const StripCase& c : cases) {
    EXPECT_EQ(TEmlReaderInternals::StripQuotes(c.in), c.out) << c.in;
  }
}

// Only the first mailbox of the item is taken: after "Lee, Ann" <a@x> the second address b@y is
// ignored, which is what From with several senders relies on. A comment in parentheses serves as
// the name when nothing else does, and a bracket with no address after it still gives the name.
TEST(EmlHeaders, SplitAddress) {
  struct Case {
    std::string item, name, address;
  } cases[] = {
      {"Ann <a@x>", "Ann", "a@x"}, {"\"Ann Lee\" <a@x>", "Ann Lee", "a@x"},
      {"a@x", "", "a@x"},          {" <a@x>", "", "a@x"},
      {"Ann <", "Ann", ""},        {"\"Lee, Ann\" <a@x>, b@y", "Lee, Ann", "a@x"},
      {"a@x (Ann)", "Ann", "a@x"}, {"", "", ""},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so that no case can pass on the results of the one before.
    std::string name, address;
    TEmlReaderInternals::SplitAddress(c.item, name, address);
    EXPECT_EQ(name, c.name) << c.item;
    EXPECT_EQ(address, c.address) << c.item;
  }
}

TEST(EmlHeaders, TransportTextHoldsEveryUnfoldedLineFirst) {
  TKXEMLFile reader;
  LoadEml(reader, Crlf("X-Unknown: 1\nSubject: a\n  b\nTo: x\n\nbody\n"));
  const TMSGProperties& root = reader.Properties();
  // Items(0) is read next, so an empty tree has to end the test here.
  ASSERT_GT(root.Count(), 0);
  // The folded Subject comes back as one line with a single blank at the fold. The size counts a
  // CR LF for each line: 14 + 14 + 7 = 35.
  EXPECT_EQ(test::DumpNode(*root.Items(0)),
            "007D001E 35 b\"X-Unknown: 1\\r\\nSubject: a b\\r\\nTo: x\\r\\n\"\n");
}

// The first line is empty, so the header block ends before it has begun. The body must then be the
// first and only node; an empty transport-headers node would show up in this dump.
TEST(EmlHeaders, NoHeaderLinesNoTransportText) {
  TKXEMLFile reader;
  LoadEml(reader, Crlf("\nbody\n"));
  EXPECT_EQ(DumpTree(reader.Properties()), "1000001E 6 b\"body\\r\\n\"\n");
}

TEST(EmlHeaders, FirstMatchingNameWins) {
  // "X-PRIORITY:" is tested before "PRIORITY:", and each line is applied once.
  EXPECT_EQ(HeaderDump("X-Priority: 4"), "00260003 4 i:-1\n");
}

class EmlDate : public ::testing::Test {
 protected:
  // Loads a message with this one header and gives the stored date. A missing property returns -1,
  // which cannot be mistaken for the 0 that stands for an unreadable date.
  static TDateTime DateOf(const std::string& header) {
    TKXEMLFile reader;
    LoadEml(reader, Crlf(header + "\n\nbody\n"));
    const TMSGProperty* date = reader.Properties().FindProperty(0x00390040, false, false);
    EXPECT_NE(date, nullptr);
    return date == nullptr ? -1 : date->Value().ToDate();
  }
};

// In a POSIX zone string the sign is reversed, so XST-2 lies two hours ahead of UTC, without
// summer time. 10:20:30 +0100 is 09:20:30 UTC and thus 11:20:30 local. In the last case 19:59 CST
// is 01:59 UTC on the next day, so the stored date moves to 21 December; the year 95 is read as
// 1995 and the missing seconds as 0. The zone object must outlive the loads.
TEST_F(EmlDate, StoresTheInstantAsLocalTime) {
  ScopedTimeZone zone("XST-2");
  EXPECT_EQ(FormatDateTimeText(DateOf("Date: Tue, 1 Jan 2002 10:20:30 +0100")),
            "2002-01-01 11:20:30");
  EXPECT_EQ(FormatDateTimeText(DateOf("Date: Tue, 1 Jan 2002 10:20:30 -0800 (PST)")),
            "2002-01-01 20:20:30");
  // Forms of old and sloppy mail.
  EXPECT_EQ(FormatDateTimeText(DateOf("Date: 6 Mar 2006 00:00:00 +0000")), "2006-03-06 02:00:00");
  EXPECT_EQ(FormatDateTimeText(DateOf("Date: Wed, 20 Dec 95 19:59 CST")), "1995-12-21 03:59:00");
}

TEST_F(EmlDate, SizeIsTheValueLength) {
  TKXEMLFile reader;
  LoadEml(reader, Crlf("Date: Tue, 1 Jan 2002 10:20:30 +0100\n\n"));
  // The size is that of the header's text, 30 characters from Tue to +0100, and not that of the
  // stored date value.
  EXPECT_EQ(reader.Properties().FindProperty(0x00390040, false, false)->ValueSize(), 30);
}

// The property is still stored: DateOf would return -1 if it were absent. A day without a time of
// day counts as no date too.
TEST_F(EmlDate, TextThatIsNoDateStoresZero) {
  EXPECT_EQ(DateOf("Date: Whenever"), 0);
  EXPECT_EQ(DateOf("Date: 1 Jan 2002"), 0);
}

// A date that does not form a valid date or time is stored as 0 and the load goes on, so
// the rest of the message is still read.
TEST_F(EmlDate, InvalidFieldsStoreZeroAndTheLoadGoesOn) {
  for (const char* value :
       {"Tue, 1 Foo 2002 10:20:30", "Tue, 0 Jan 2002 10:20:30", "Tue, 1 Jan 2002 24:00:00",
        "Tue, 32 Jan 2002 10:00:00", "Tue, 1 Jan 2002 10:61:00"}) {
    TKXEMLFile reader;
    ASSERT_NO_THROW(
        LoadEml(reader, Crlf(std::string("Date: ") + value + "\nSubject: after\n\nbody\n")))
        << value;
    const TMSGProperty* date = reader.Properties().FindProperty(0x00390040, false, false);
    // The pointer is used on the next line, so a missing property must end the test and not just
    // be recorded.
    ASSERT_NE(date, nullptr) << value;
    EXPECT_EQ(date->Value().ToDate(), 0) << value;
    EXPECT_EQ(reader.GetSubject(), u"after") << value;
    EXPECT_EQ(reader.GetBody(), u"body\r\n") << value;
  }
}

}  // namespace
}  // namespace kx
