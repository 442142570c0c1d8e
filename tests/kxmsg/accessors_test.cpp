// The message accessors over trees built in code: which properties each field is read
// from and how far down the tree it looks, recipient formatting, the numeric fields, and
// attachment counting, naming and saving.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "kxmsg/message.h"
#include "kxmsg/msg_reader.h"
#include "kxmsg/property.h"
#include "kxmsg/tags_internal.h"
#include "platform/ansi.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "tests/support/tree_builder.h"

namespace kx {
namespace {

using test::TreeBuilder;

// Texts are compared as UTF-8 on both sides, so a failing check prints readable text instead of
// UTF-16 code units.
std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

// A message with an empty tree, owned by a reader component so that its root list knows
// it is the root.
class AccessorsTest : public ::testing::Test {
 protected:
  TMSGProperties& Root() { return message_.Properties(); }
  // Each call makes a new builder over the same root list, so separate RootBuilder() calls within
  // a test append to one tree.
  TreeBuilder RootBuilder() { return TreeBuilder(Root()); }

  // googletest constructs a fresh fixture for each test and for each parameter, so this tree
  // starts empty every time and nothing carries over between cases.
  TKXMessage message_;
};

// --- Text fields: which tags, in which order ---------------------------------------------

struct TextProp {
  // The high 16 bits are the property identifier and the low 16 bits its type: 0x0037001E is
  // identifier 0x0037 as 8-bit text, 0x0037001F the same identifier as Unicode text. Type 0x0102
  // is binary.
  uint32_t tag;
  std::u16string text;
};

struct TextFieldCase {
  const char* name;
  std::function<std::u16string(const TMSGProperties&)> accessor;
  // Added to the root list in this order. Cases about precedence therefore put the losing property
  // first, so that list order cannot produce the expected result by accident.
  std::vector<TextProp> props;
  std::u16string expected;
};
// googletest finds this overload through argument-dependent lookup, so it has to stay in the
// namespace of the struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const TextFieldCase& c, std::ostream* os) { *os << c.name; }

class TextFieldTest : public AccessorsTest, public ::testing::WithParamInterface<TextFieldCase> {};

TEST_P(TextFieldTest, ReadsTheFirstNonEmptyCandidate) {
  const TextFieldCase& c = GetParam();
  TreeBuilder root = RootBuilder();
  for (const TextProp& p : c.props) root.Text(p.tag, p.text);
  EXPECT_EQ(Utf8(c.accessor(Root())), Utf8(c.expected));
}

// These captureless lambdas wrap the member accessors, so that one parameterized test can run them
// all through the std::function in TextFieldCase. They call the list itself; the forwarding from
// the message component is tested at the end.
const auto kSubject = [](const TMSGProperties& l) { return l.GetSubject(); };
const auto kBody = [](const TMSGProperties& l) { return l.GetBody(); };
const auto kHtml = [](const TMSGProperties& l) { return l.GetHTMLBody(); };
const auto kMessageId = [](const TMSGProperties& l) { return l.GetMessageID(); };
const auto kSenderAddress = [](const TMSGProperties& l) { return l.GetSenderAddress(); };
const auto kTo = [](const TMSGProperties& l) { return l.GetRecipientName(); };
const auto kCc = [](const TMSGProperties& l) { return l.GetCC(); };
const auto kBcc = [](const TMSGProperties& l) { return l.GetBCC(); };

// The preferred type differs by field. Subject and body take Unicode before 8-bit, while the
// sender address and the display-To list take 8-bit before Unicode. For the sender address the
// identifier counts before the type: with 0x0065001F "d", 0x0065001E "c" and 0x0C1F001F "b" the
// answer is "b", because both types of 0x0C1F come before either type of 0x0065. Candidates that
// are empty, or that hold nothing but NULs, are passed over. HTML differs: the first property with
// identifier 0x1013 decides, even when it is empty.
INSTANTIATE_TEST_SUITE_P(
    Accessors, TextFieldTest,
    ::testing::Values(
        TextFieldCase{"SubjectEightBitOnly", kSubject, {{0x0037001E, u"Hi"}}, u"Hi"},
        TextFieldCase{"SubjectEmptyUnicodeCountsAsAbsent",
                      kSubject,
                      {{0x0037001F, u""}, {0x0037001E, u"Eight"}},
                      u"Eight"},
        TextFieldCase{"SubjectUnicodeBeatsEightBit",
                      kSubject,
                      {{0x0037001E, u"Eight"}, {0x0037001F, u"Wide"}},
                      u"Wide"},
        TextFieldCase{"SubjectFallsBackToTopic", kSubject, {{0x0070001E, u"Topic"}}, u"Topic"},
        TextFieldCase{"SubjectTagsAreExact", kSubject, {{0x0070001F, u"Topic"}}, u""},
        TextFieldCase{
            "BodyUnicodeFirst", kBody, {{0x1000001E, u"eight"}, {0x1000001F, u"wide"}}, u"wide"},
        TextFieldCase{"BodyEightBit", kBody, {{0x1000001E, u"eight"}}, u"eight"},
        TextFieldCase{"BodyOtherTypeIgnored", kBody, {{0x10000102, u"bin"}}, u""},
        TextFieldCase{"HtmlByIdentifierAnyType", kHtml, {{0x10130102, u"<p>x</p>"}}, u"<p>x</p>"},
        TextFieldCase{"HtmlFirstOfTheIdentifierWinsEvenWhenEmpty",
                      kHtml,
                      {{0x1013001F, u""}, {0x10130102, u"<p>x</p>"}},
                      u""},
        TextFieldCase{
            "MessageIdByIdentifier", kMessageId, {{0x1035001E, u"<id@host>"}}, u"<id@host>"},
        TextFieldCase{"SenderAddressOrder",
                      kSenderAddress,
                      {{0x0065001F, u"d"}, {0x0065001E, u"c"}, {0x0C1F001F, u"b"}},
                      u"b"},
        TextFieldCase{"SenderAddressEightBitBeforeWide",
                      kSenderAddress,
                      {{0x0C1F001F, u"wide"}, {0x0C1F001E, u"eight"}},
                      u"eight"},
        TextFieldCase{
            "SenderAddressSentRepresenting", kSenderAddress, {{0x0065001F, u"rep@x"}}, u"rep@x"},
        // An Exchange X.500 name gives way to the SMTP address of the same party.
        TextFieldCase{"SenderX500NameGivesItsSmtpAddress",
                      kSenderAddress,
                      {{0x0C1F001F, u"/O=ORG/OU=SITE/CN=RECIPIENTS/CN=BOB"},
                       {0x0C1E001F, u"EX"},
                       {0x5D01001F, u"bob@x.org"},
                       {0x5D02001F, u"rep@x.org"}},
                      u"bob@x.org"},
        TextFieldCase{
            "SenderX500NameKnownByItsFormAlone",
            kSenderAddress,
            {{0x0C1F001E, u"/o=ExchangeLabs/ou=Exchange/cn=bob"}, {0x5D01001E, u"bob@x.org"}},
            u"bob@x.org"},
        TextFieldCase{"SenderExchangeTypeAlone",
                      kSenderAddress,
                      {{0x0C1F001E, u"bob"}, {0x0C1E001E, u"ex"}, {0x5D01001E, u"bob@x.org"}},
                      u"bob@x.org"},
        TextFieldCase{"SenderX500NameKeptWithoutSmtpAddress",
                      kSenderAddress,
                      {{0x0C1F001E, u"/O=ORG/CN=BOB"}, {0x0C1E001E, u"EX"}, {0x5D02001E, u"rep@x"}},
                      u"/O=ORG/CN=BOB"},
        TextFieldCase{"RepresentedX500NameGivesItsSmtpAddress",
                      kSenderAddress,
                      {{0x0065001F, u"/O=ORG/CN=REP"},
                       {0x0064001F, u"EX"},
                       {0x5D01001F, u"sender@x"},
                       {0x5D02001F, u"rep@x.org"}},
                      u"rep@x.org"},
        // Only an SMTP address names the sender: it is the sender's address.
        TextFieldCase{"SmtpAddressAloneIsTheSendersAddress",
                      kSenderAddress,
                      {{0x0C1F001E, std::u16string(u"\0\0\0", 3)}, {0x5D01001E, u"bob@x.org"}},
                      u"bob@x.org"},
        TextFieldCase{"RepresentedSmtpAddressAlone",
                      kSenderAddress,
                      {{0x5D02001F, u"rep@x.org"}},
                      u"rep@x.org"},
        TextFieldCase{"SmtpSenderAddressKeptBesideAnSmtpProperty",
                      kSenderAddress,
                      {{0x0C1F001E, u"bob@x.org"}, {0x0C1E001E, u"SMTP"}, {0x5D01001E, u"other@x"}},
                      u"bob@x.org"},
        TextFieldCase{"ToDisplayToFirst",
                      kTo,
                      {{0x0044001E, u"Received"}, {0x0E04001F, u"Wide"}, {0x0E04001E, u"To"}},
                      u"To"},
        TextFieldCase{"ToFallsBackToReceivedByName", kTo, {{0x0044001F, u"Received"}}, u"Received"},
        TextFieldCase{"ToEndsAtTheFirstNul",
                      kTo,
                      {{0x0E04001E, std::u16string(u"A\0B\0C", 5)}},
                      u"A"},
        TextFieldCase{"CcOrder", kCc, {{0x0E03001E, u"display"}, {0x0073001F, u"wide"}}, u"wide"},
        TextFieldCase{"CcEndsAtTheFirstNul",
                      kCc,
                      {{0x0073001E, std::u16string(u"A\0B", 3)}},
                      u"A"},
        TextFieldCase{"TrailingNulIsTrimmedAsAControl",
                      kCc,
                      {{0x0073001E, std::u16string(u"Ann\0", 4)}},
                      u"Ann"},
        TextFieldCase{"CcDisplay", kCc, {{0x0E03001F, u"Ann; Bob"}}, u"Ann;Bob"},
        TextFieldCase{
            "BccOrder", kBcc, {{0x0E02001E, u"display"}, {0x0072001E, u"eight"}}, u"eight"},
        TextFieldCase{"BccDisplay", kBcc, {{0x0E02001F, u"Zed"}}, u"Zed"}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing field is no error: texts come back empty, the date is 0.0 and the attachment pointer
// is null. Priority is the exception to "zero means absent", since 2 stands for normal.
TEST_F(AccessorsTest, AbsentFieldsGiveEmptyValues) {
  const TMSGProperties& root = Root();
  EXPECT_TRUE(root.GetSubject().empty());
  EXPECT_TRUE(root.GetBody().empty());
  EXPECT_TRUE(root.GetHTMLBody().empty());
  EXPECT_TRUE(root.GetRTFBody().empty());
  EXPECT_TRUE(root.GetMessageID().empty());
  EXPECT_TRUE(root.GetSenderAddress().empty());
  EXPECT_TRUE(root.GetSenderName().empty());
  EXPECT_TRUE(root.GetRecipientName().empty());
  EXPECT_TRUE(root.GetCC().empty());
  EXPECT_TRUE(root.GetBCC().empty());
  EXPECT_EQ(root.GetMessageDate(), 0.0);
  EXPECT_EQ(root.GetPriority(), 2);
  EXPECT_EQ(root.GetCodePage(), 0);
  EXPECT_EQ(root.GetAttachmentCount(), 0);
  EXPECT_EQ(root.GetAttachment(0), nullptr);
}

// --- How deep the search goes ------------------------------------------------------------

TEST_F(AccessorsTest, SubjectOfAnEmbeddedMessageIsNotTheRootsSubject) {
  // The returned builder works on the embedded message's own list, not on the root list. That is
  // why inner.List() can be asked for a subject separately from Root().
  TreeBuilder inner = RootBuilder().EmbeddedMessage();
  inner.Text(0x0037001F, u"Inner");
  EXPECT_EQ(Utf8(Root().GetSubject()), "");
  EXPECT_EQ(Utf8(inner.List().GetSubject()), "Inner");
}

TEST_F(AccessorsTest, OwnLevelDescendsOnlyBelowAnEmbeddedMessage) {
  // The same shape twice: a field inside a TagID-0 container of the list. The root list
  // reads only its own items; an embedded message's list also reads its child lists.
  RootBuilder().Child(0).Text(0x0037001F, u"Hidden").Text(0x1000001F, u"Hidden body");
  TreeBuilder inner = RootBuilder().EmbeddedMessage();
  inner.Child(0).Text(0x0037001F, u"Nested").Text(0x1000001F, u"Nested body");

  // Both trees have the field one level down in a container with tag 0. The root gives nothing for
  // it while the embedded message finds it, so a change to the search depth has to keep the two
  // kinds of list apart.
  EXPECT_EQ(Utf8(Root().GetSubject()), "");
  EXPECT_EQ(Utf8(Root().GetBody()), "");
  EXPECT_EQ(Utf8(inner.List().GetSubject()), "Nested");
  EXPECT_EQ(Utf8(inner.List().GetBody()), "Nested body");
}

TEST_F(AccessorsTest, PriorityAndCodePageAreTheMessagesOwn) {
  // An .msg message keeps them in its property-stream container; an attachment or the
  // message it carries has its own, which are not the message's.
  TMSGProperty* stream = Root().AddItemOf<TMSGPropertyTopLevel>();
  // Importance 2 reads as priority 3, and the code page is 1250. Both sit one level below the root
  // list, inside the property-stream container, which the root looks into for these fields
  // although it skips plain containers.
  TreeBuilder(stream->SubProperties()).Int(0x00170003, 2).Int(0x3FFD0003, 1250);
  TreeBuilder inner = RootBuilder().EmbeddedMessage();
  inner.Int(0x00170003, 0).Int(0x3FFD0003, 1253);
  // A decoy in a plain container. PriorityTest shows that 0x0026 beats 0x0017, so if the search
  // reached this -1 the root's priority would be 1 instead of 3.
  RootBuilder().Child(0).Int(0x00260003, -1).Int(0x3FDE0003, 1251);
  EXPECT_EQ(Root().GetPriority(), 3);
  EXPECT_EQ(Root().GetCodePage(), 1250);
  EXPECT_EQ(inner.List().GetPriority(), 1);
  EXPECT_EQ(inner.List().GetCodePage(), 1253);

  // Without its own, the outer message is normal and names no code page; an embedded
  // message without a code page of its own is read in its container's.
  stream->SubProperties().Clear();
  // Clearing the stream leaves the first embedded message (1253) and the plain container (1251) in
  // the tree. The zeros below therefore show that neither the root nor this second embedded
  // message borrows a code page from them.
  TreeBuilder plain = RootBuilder().EmbeddedMessage();
  EXPECT_EQ(Root().GetPriority(), 2);
  EXPECT_EQ(Root().GetCodePage(), 0);
  EXPECT_EQ(Root().GetCharset(), "");
  EXPECT_EQ(plain.List().GetCodePage(), 0);
}

// --- Rich-text body ----------------------------------------------------------------------

TEST_F(AccessorsTest, RtfBodyIsTheRtfAsStored) {
  // Entities are text in RTF (an encapsulated HTML body keeps them); nothing is decoded.
  TreeBuilder inner = RootBuilder().EmbeddedMessage();
  // The value is stored as plain RTF under the binary type, and the inner message has it as
  // Unicode text. The accessor takes identifier 0x1009 in either type and returns the text with
  // entities and \'e9 escapes untouched.
  RootBuilder().Bytes(0x10090102, "{\\rtf1 x&#65;y &amp; \\'e9&#233;}");
  inner.Text(0x1009001F, u"{\\rtf1 a &#38; b}");
  EXPECT_EQ(Utf8(Root().GetRTFBody()), "{\\rtf1 x&#65;y &amp; \\'e9&#233;}");
  EXPECT_EQ(Utf8(inner.List().GetRTFBody()), "{\\rtf1 a &#38; b}");
}

// --- Sender name -------------------------------------------------------------------------

struct SenderCase {
  const char* name;
  // These are added after the recipient Ann Lee, whom the test body puts into every case.
  std::vector<TextProp> props;
  std::u16string expected;
};
void PrintTo(const SenderCase& c, std::ostream* os) { *os << c.name; }

class SenderNameTest : public AccessorsTest, public ::testing::WithParamInterface<SenderCase> {};

TEST_P(SenderNameTest, CombinesNameAndAddress) {
  TreeBuilder root = RootBuilder();
  root.Recipient(u"Ann Lee", u"ann@example.com");
  for (const TextProp& p : GetParam().props) root.Text(p.tag, p.text);
  EXPECT_EQ(Utf8(Root().GetSenderName()), Utf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Accessors, SenderNameTest,
    ::testing::Values(
        SenderCase{"QuotedNameAndSmtpAddress",
                   {{0x0042001E, u"Bob Smith"}, {0x5D01001E, u"bob@x.org"}},
                   u"\"Bob Smith\" <bob@x.org>"},
        SenderCase{
            "PlainName", {{0x0042001F, u"Bob"}, {0x5D01001F, u"bob@x.org"}}, u"Bob <bob@x.org>"},
        SenderCase{"EightBitNameFirst",
                   {{0x0042001F, u"Wide"}, {0x0042001E, u"Eight"}, {0x5D01001F, u"b@x"}},
                   u"Eight <b@x>"},
        SenderCase{"NulDeletedFromName",
                   {{0x0042001E, std::u16string(u"Bob\0", 4)}, {0x5D01001E, u"b@x"}},
                   u"Bob <b@x>"},
        // The represented sender's own address, not the sender's: they may be two people.
        SenderCase{"RepresentedSmtpBeforeSenderSmtp",
                   {{0x0042001E, u"Bob"}, {0x5D02001E, u"rep@x"}, {0x5D01001E, u"smtp@x"}},
                   u"Bob <rep@x>"},
        SenderCase{"SentRepresentingSmtp",
                   {{0x0042001E, u"Bob"}, {0x5D02001E, u"rep@x"}, {0x0C1F001E, u"ex@x"}},
                   u"Bob <rep@x>"},
        SenderCase{"EmptySmtpFallsBackToSenderAddress",
                   {{0x0042001E, u"Bob"}, {0x5D01001E, u""}, {0x0C1F001E, u"ex@x"}},
                   u"Bob <ex@x>"},
        SenderCase{"AddressAlone", {{0x0065001F, u"only@x"}}, u"only@x"},
        SenderCase{"NoAddressExpandsNameThroughRecipients",
                   {{0x0042001E, u"Ann Lee"}},
                   u"\"Ann Lee\" <ann@example.com>"},
        // A display name is never split: it may hold ';'.
        SenderCase{"NoAddressNameIsNotSplit", {{0x0042001E, u"Ann Lee ; Carl"}}, u"Ann Lee ; Carl"},
        // Two people by name: the sender's address is not the represented sender's.
        SenderCase{"SenderNameAfterRepresentedName",
                   {{0x0C1A001E, u"Sender"}, {0x0042001F, u"Represented"}, {0x5D01001E, u"s@x"}},
                   u"Represented"},
        SenderCase{"RepresentedExchangeNameTakesTheSameSendersSmtp",
                   {{0x0042001F, u"Ann"}, {0x0065001F, u"/o=Org/cn=ann"}, {0x0064001F, u"EX"},
                    {0x0C1A001F, u"Ann"}, {0x0C1F001F, u"ann@x.org"}, {0x0C1E001F, u"EX"}},
                   u"Ann <ann@x.org>"},
        SenderCase{"SenderNameWhenNoRepresentedName",
                   {{0x0C1A001F, u"Sam Sender"}, {0x0C1F001F, u"sam@x"}},
                   u"\"Sam Sender\" <sam@x>"},
        SenderCase{"EightBitSenderNameBeforeWide",
                   {{0x0C1A001F, u"Wide"}, {0x0C1A001E, u"Eight"}, {0x0C1F001F, u"e@x"}},
                   u"Eight <e@x>"},
        SenderCase{"SenderNameAloneExpandsThroughRecipients",
                   {{0x0C1A001E, u"Ann Lee"}},
                   u"\"Ann Lee\" <ann@example.com>"},
        SenderCase{"NothingAtAll", {}, u""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccessorsTest, SenderSmtpAddressIsReadAtThisLevelOnly) {
  // On an embedded message the SMTP address is not looked for below its own items, while
  // the sender address is (own level of an embedded message descends).
  TreeBuilder inner = RootBuilder().EmbeddedMessage();
  inner.Text(0x0042001E, u"Bob");
  TreeBuilder nested = inner.Child(0);
  // Both addresses sit in the same nested container. If the SMTP address were searched for at that
  // depth it would win, and the result would be "Bob <smtp@x>".
  nested.Text(0x5D01001E, u"smtp@x").Text(0x0C1F001E, u"ex@x");
  EXPECT_EQ(Utf8(inner.List().GetSenderName()), "Bob <ex@x>");
}

// --- Recipient lists ---------------------------------------------------------------------

struct RecipientSpec {
  std::u16string display_name;
  std::vector<TextProp> props;  // further properties of the container
  // The container counts as a recipient by the identifier in its tag. Cases override the default
  // to test the edges of the accepted range.
  uint32_t container_tag = kRecipientTag;
};

struct RecipientListCase {
  const char* name;
  std::vector<RecipientSpec> recipients;
  // The raw list handed to the formatter, with entries separated by ';'. It is passed as an
  // argument and not stored in the tree.
  std::u16string text;
  std::u16string expected;
};
void PrintTo(const RecipientListCase& c, std::ostream* os) { *os << c.name; }

class RecipientListTest : public AccessorsTest,
                          public ::testing::WithParamInterface<RecipientListCase> {};

// Builds one container per recipient, with its display name first and further properties after it,
// then formats the text against them. The containers keep the order of the case, which matters
// when several share a display name.
TEST_P(RecipientListTest, FormatsEveryEntry) {
  const RecipientListCase& c = GetParam();
  TreeBuilder root = RootBuilder();
  for (const RecipientSpec& r : c.recipients) {
    TreeBuilder recipient = root.Child(r.container_tag);
    recipient.Text(0x3001001F, r.display_name);
    for (const TextProp& p : r.props) recipient.Text(p.tag, p.text);
  }
  EXPECT_EQ(Utf8(Root().FormatRecipientList(c.text)), Utf8(c.expected));
  // A single entry with nothing to trim formats the same on its own.
  if (c.text.find(u';') == std::u16string::npos && !c.text.empty() && c.text.front() > u' ' &&
      c.text.back() > u' ') {
    // FormatRecipient does not split its input, so texts containing ';' are kept away from it. The
    // comparison with u' ' treats everything up to 0x20, control characters included, as something
    // the list formatter would trim.
    EXPECT_EQ(Utf8(Root().FormatRecipient(c.text)), Utf8(c.expected));
  }
}

// Shared by the cases that need one known recipient whose name contains a blank. The blank forces
// quotes around the name as soon as an address is appended.
const std::vector<RecipientSpec> kBobSmith = {{u"Bob Smith", {{0x39FE001F, u"bob@x.org"}}}};

// An entry is expanded only if a container has exactly its name and an address different from that
// name. In the case with four "Bob Smith" entries and three such containers, the first gets 1@x.
// The second uses up the container whose address equals the name and stays bare, the third gets
// 3@x, and the fourth finds no container left. A container without an address uses up no entry. By
// tag, 0x0DFF still counts as a recipient, while 0x0BFF and 0x0E00 do not.
INSTANTIATE_TEST_SUITE_P(
    Accessors, RecipientListTest,
    ::testing::Values(
        RecipientListCase{"Empty", kBobSmith, u"", u""},
        RecipientListCase{"FirstEntryExpandedAndQuoted", kBobSmith, u"Bob Smith; Carol",
                          u"\"Bob Smith\" <bob@x.org>;Carol"},
        RecipientListCase{"NameWithoutSpecialsNotQuoted",
                          {{u"Bob", {{0x39FE001F, u"bob@x.org"}}}},
                          u"Bob",
                          u"Bob <bob@x.org>"},
        RecipientListCase{"PointCommaColonQuote",
                          {{u"B.S", {{0x39FE001F, u"1@x"}}},
                           {u"B,S", {{0x39FE001F, u"2@x"}}},
                           {u"B:S", {{0x39FE001F, u"3@x"}}}},
                          u"B.S;B,S;B:S",
                          u"\"B.S\" <1@x>;\"B,S\" <2@x>;\"B:S\" <3@x>"},
        RecipientListCase{"AddressEqualToNameNotExpanded",
                          {{u"bob@x.org", {{0x39FE001F, u"bob@x.org"}}}},
                          u"bob@x.org",
                          u"bob@x.org"},
        RecipientListCase{"ComparisonIsCaseSensitive", kBobSmith, u"bob smith", u"bob smith"},
        RecipientListCase{"EntriesTrimmedOfBlanksAndControls", kBobSmith,
                          u"  Bob Smith\t;\r\n Carol  ", u"\"Bob Smith\" <bob@x.org>;Carol"},
        RecipientListCase{"TrailingSeparatorStartsNoEntry", {}, u"Ann;", u"Ann"},
        RecipientListCase{"LeadingSeparatorGivesADroppedEntry", {}, u";Ann", u"Ann"},
        RecipientListCase{"EmptyEntryDropped", {}, u"Ann;;Bob", u"Ann;Bob"},
        RecipientListCase{"BlankEntryDropped", {}, u"Ann; ;Bob; ", u"Ann;Bob"},
        RecipientListCase{"EmptyEntryExpandedByEmptyDisplayName",
                          {{u"", {{0x39FE001F, u"e@x"}}}},
                          u"Ann;;Bob",
                          u"Ann; <e@x>;Bob"},
        RecipientListCase{"AddressFallsBackTo403E",
                          {{u"Bob", {{0x39FE001F, u""}, {0x403E001F, u"b403e@x"}}}},
                          u"Bob",
                          u"Bob <b403e@x>"},
        RecipientListCase{"AddressFallsBackToEmailAddress",
                          {{u"Bob", {{0x3003001E, u"EX:/o=Org/cn=bob"}}}},
                          u"Bob",
                          u"Bob <EX:/o=Org/cn=bob>"},
        RecipientListCase{"SmtpBeforeEmailAddress",
                          {{u"Bob", {{0x3003001E, u"EX:/o=Org"}, {0x39FE001E, u"b@x"}}}},
                          u"Bob",
                          u"Bob <b@x>"},
        RecipientListCase{"NoAddressNoExpansion", {{u"Bob", {}}}, u"Bob", u"Bob"},
        // Entries sharing a display name take the containers of that name in order, one
        // each, and are expanded once.
        RecipientListCase{"SharedNameExpandsOnceWithTheFirstContainer",
                          {{u"Bob", {{0x39FE001F, u"one@x"}}}, {u"Bob", {{0x39FE001F, u"two@x"}}}},
                          u"Bob",
                          u"Bob <one@x>"},
        RecipientListCase{
            "SharedNamePairsEntriesWithContainersInOrder",
            {{u"Bob Smith", {{0x39FE001F, u"1@x"}}},
             {u"Ann", {{0x39FE001F, u"ann@x"}}},
             {u"Bob Smith", {{0x39FE001F, u"Bob Smith"}}},
             {u"Bob Smith", {{0x39FE001F, u"3@x"}}}},
            u"Bob Smith; Ann; Bob Smith; Bob Smith; Bob Smith",
            u"\"Bob Smith\" <1@x>;Ann <ann@x>;Bob Smith;\"Bob Smith\" <3@x>;Bob Smith"},
        RecipientListCase{"ContainerWithoutAddressTakesNoTurn",
                          {{u"Bob", {}}, {u"Bob", {{0x39FE001F, u"two@x"}}}},
                          u"Bob;Bob",
                          u"Bob <two@x>;Bob"},
        RecipientListCase{"EmptyEntriesTakeTheNamelessContainersWithAnAddress",
                          {{u"", {}}, {u"", {{0x3003001E, u"a@x"}}}, {u"", {{0x3003001E, u"b@x"}}}},
                          u"Ann;;Bob;",
                          u"Ann; <a@x>;Bob"},
        RecipientListCase{"QuotesInsideNameEscaped",
                          {{u"Bob \"B\" Smith", {{0x39FE001F, u"b@x"}}}},
                          u"Bob \"B\" Smith",
                          u"\"Bob \\\"B\\\" Smith\" <b@x>"},
        RecipientListCase{"LastRecipientIdentifierCounts",
                          {{u"Bob", {{0x39FE001F, u"b@x"}}, 0x0DFF0000}},
                          u"Bob",
                          u"Bob <b@x>"},
        RecipientListCase{"OtherCategoriesAreNoRecipients",
                          {{u"Bob", {{0x39FE001F, u"b@x"}}, 0x0E000000},
                           {u"Bob", {{0x39FE001F, u"b@x"}}, 0x0BFF0000}},
                          u"Bob",
                          u"Bob"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccessorsTest, RecipientFieldsAreReadAtTheContainersOwnLevel) {
  TreeBuilder bob = RootBuilder().Recipient(u"Bob");
  // These sit one level below Bob's container. Bob must not pick up deep@x, and "Carol" must not
  // become a second name for him, so both entries stay bare in the result.
  bob.Child(0).Text(0x39FE001F, u"deep@x").Text(0x3001001F, u"Carol");
  // Display name by identifier: an 8-bit one works just as well.
  RootBuilder().Child(kRecipientTag).Text(0x3001001E, u"Dan").Text(0x3003001F, u"dan@x");
  EXPECT_EQ(Utf8(Root().FormatRecipientList(u"Bob;Carol;Dan")), "Bob;Carol;Dan <dan@x>");
}

TEST_F(AccessorsTest, RecipientListsUseTheRecipientsOfTheirOwnMessage) {
  // Root and embedded message store the identical display list "Inner; Outer", so the different
  // results can only come from their separate recipient tables.
  RootBuilder().Recipient(u"Outer", u"outer@x");
  TreeBuilder inner = RootBuilder().EmbeddedMessage();
  inner.Recipient(u"Inner", u"inner@x");
  inner.Text(0x0E04001F, u"Inner; Outer");
  RootBuilder().Text(0x0E04001F, u"Inner; Outer");
  // The recipient table of each message makes its lists; the stored display list is a
  // derived text and names no one the table does not.
  EXPECT_EQ(Utf8(Root().GetRecipientName()), "Outer <outer@x>");
  EXPECT_EQ(Utf8(inner.List().GetRecipientName()), "Inner <inner@x>");
}

TEST_F(AccessorsTest, ListsTakeTheRecipientsOfTheirOwnType) {
  // The same name in To and CC with a different address each (one person's two
  // accounts): each list holds the recipients of its own type, in table order. A container
  // without a type is a To recipient. In an .msg file the type sits one level down.
  TreeBuilder root = RootBuilder();
  // Property 0x0C15 holds the recipient type: 1 is To, 2 is CC and 3 is BCC. For the first two
  // recipients it lies one level down, for the next two directly in the container, and both places
  // must be read.
  root.Recipient(u"Ann Lee", u"work@x").Child(0).Int(0x0C150003, 1);
  root.Recipient(u"Ann Lee", u"home@x").Child(0).Int(0x0C150003, 2);
  root.Recipient(u"Ann Lee", u"hidden@x").Int(0x0C150003, 3);
  // The value has a high bit set besides the 2. The recipient must still land in CC, so the type
  // cannot be compared as a whole number.
  root.Recipient(u"Bob", u"bob@x").Int(0x0C150003, static_cast<int32_t>(0x10000002));
  root.Recipient(u"Carl", u"carl@x");
  root.Text(0x0E04001F, u"Ann Lee; Carl");
  root.Text(0x0E03001F, u"Ann Lee; Bob; Carl");
  root.Text(0x0E02001F, u"Ann Lee; Bob");
  // The three containers named "Ann Lee" are told apart by type alone: work@x goes to To, home@x
  // to CC and hidden@x to BCC. Carl has no type and joins the To list, although the stored CC text
  // names him as well.
  EXPECT_EQ(Utf8(Root().GetRecipientName()), "\"Ann Lee\" <work@x>;Carl <carl@x>");
  EXPECT_EQ(Utf8(Root().GetCC()), "\"Ann Lee\" <home@x>;Bob <bob@x>");
  EXPECT_EQ(Utf8(Root().GetBCC()), "\"Ann Lee\" <hidden@x>");
  // A list of no particular kind takes the first container of each name.
  EXPECT_EQ(Utf8(Root().FormatRecipientList(u"Ann Lee")), "\"Ann Lee\" <work@x>");
}

// The recipient table makes the To, CC and BCC lines, each recipient in the list of its
// type (none: To), whether or not the message stores display lists (TNEF streams and some
// .msg writers store none). A stored list is no source of people: its names may hold ';'.
TEST_F(AccessorsTest, ListsComeFromTheRecipientTableWhenNoneIsStored) {
  TreeBuilder root = RootBuilder();
  root.Recipient(u"Ann Lee", u"ann@x").Child(0).Int(0x0C150003, 1);
  // A recipient without a name appears in the CC result as the bare address, "bob@x", without
  // angle brackets.
  root.Recipient(u"", u"bob@x").Int(0x0C150003, 2);
  root.Recipient(u"Carl", u"carl@x");
  root.Recipient(u"Dora", u"dora@x").Int(0x0C150003, static_cast<int32_t>(0x10000003));
  root.Text(0x0C1A001F, u"The sender");  // a recipient-category value, not a recipient
  // GetDisplayTo gives names only, joined by "; ". GetRecipientName gives names with addresses,
  // joined by ";" without a blank. Callers that compare or split these texts depend on the
  // difference.
  EXPECT_EQ(Utf8(Root().GetDisplayTo()), "Ann Lee; Carl");
  EXPECT_EQ(Utf8(Root().GetRecipientName()), "\"Ann Lee\" <ann@x>;Carl <carl@x>");
  EXPECT_EQ(Utf8(Root().GetCC()), "bob@x");
  EXPECT_EQ(Utf8(Root().GetBCC()), "Dora <dora@x>");
  // The stored list now names Carl alone. Ann Lee has to stay in the result below, since the
  // recipient table decides and the stored text does not filter it.
  root.Text(0x0E04001F, u"Carl");
  EXPECT_EQ(Utf8(Root().GetRecipientName()), "\"Ann Lee\" <ann@x>;Carl <carl@x>");
}

TEST_F(AccessorsTest, ManyRecipientsSharingANameStayLinear) {
  // Every entry once, with its own address: the text grows with the list, not with the
  // square of it.
  TreeBuilder root = RootBuilder();
  std::u16string to;
  std::string expected;
  // Makes 2000 containers that differ only in address, p0@x to p1999@x. The result must have 2000
  // entries, each with its own address in table order. Expanding every entry with every matching
  // container would give four million.
  for (int i = 0; i < 2000; ++i) {
    const std::u16string address = u"p" + Utf8ToUtf16(std::to_string(i)) + u"@x";
    root.Recipient(u"Same Name", address);
    // The comma operator keeps both appends under the one if, so neither text starts with a
    // separator. The stored list uses "; " while the formatted one uses ";".
    if (i > 0) to += u"; ", expected += ";";
    to += u"Same Name";
    expected += "\"Same Name\" <" + Utf8(address) + ">";
  }
  root.Text(0x0E04001F, to);
  EXPECT_EQ(Utf8(Root().GetRecipientName()), expected);
}

TEST_F(AccessorsTest, DisplayListsServeOnlyAMessageWithoutRecipientTable) {
  // Names alone, split at ';', trimmed, empty entries and the terminating zero dropped.
  TreeBuilder root = RootBuilder();
  // The explicit length 14 counts the 13 visible characters plus the terminating zero. Without it
  // the constructor would stop at the zero, and the test would not cover a stored terminator.
  root.Text(0x0E04001E, std::u16string(u"Ann Lee; Carl\0", 14));
  root.Text(0x0E03001F, u"Bob");
  root.Text(0x0E02001F, u"Ann Lee;;Bob;");
  EXPECT_EQ(Utf8(Root().GetRecipientName()), "Ann Lee;Carl");
  EXPECT_EQ(Utf8(Root().GetCC()), "Bob");
  EXPECT_EQ(Utf8(Root().GetBCC()), "Ann Lee;Bob");
  // Once there is a table, it alone names the recipients.
  root.Recipient(u"Bob", u"bob@x").Int(0x0C150003, 2);
  EXPECT_EQ(Utf8(Root().GetRecipientName()), "");
  EXPECT_EQ(Utf8(Root().GetCC()), "Bob <bob@x>");
}

// A blank, '.', ',', ':', ';', '@' or a quote makes the whole name quoted, while a tab does not.
// Quotes inside the name get a backslash, so "q" r becomes "\"q\" r". The empty name stays empty
// and does not turn into a pair of quotes.
TEST(QuoteDisplayNameTest, QuotesWhereAnAddressHeaderNeedsIt) {
  const struct {
    std::u16string in, out;
  } cases[] = {
      {u"", u""},
      {u"Bob", u"Bob"},
      {u"Bob Smith", u"\"Bob Smith\""},
      {u"J.Smith", u"\"J.Smith\""},
      {u"Smith,J", u"\"Smith,J\""},
      {u"a:b", u"\"a:b\""},
      {u"tab\there", u"tab\there"},
      {u"semi;colon", u"\"semi;colon\""},
      {u"at@sign", u"\"at@sign\""},
      {u"\"q\" r", u"\"\\\"q\\\" r\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8(TMSGProperties::QuoteDisplayName(c.in)), Utf8(c.out)) << Utf8(c.in);
  }
}

// --- Date --------------------------------------------------------------------------------

TEST_F(AccessorsTest, MessageDateTakesTheFirstExistingTagInOrder) {
  struct Case {
    std::vector<uint32_t> tags;  // each gets the value 1000 + its position in the order
    double expected;
  };
  // The expected precedence, highest first. The position in this array is also the value each tag
  // gets, so entries must not be reordered unless the lookup order changes with them.
  const uint32_t order[] = {0x00390040, 0x004E0040, 0x0E060040, 0x00550040,
                            0x00480040, 0x30080040, 0x30070040, 0x000F0040};
  // Each round leaves out the tags before first, so tag number first becomes the best one present.
  // For first = 2 the tags 7 down to 2 are added with the values 1007 to 1002, and the date must
  // be 1002, the value added last.
  for (size_t first = 0; first < std::size(order); ++first) {
    TKXMessage message;
    TreeBuilder root(message.Properties());
    // Add the later tags first, so the list order cannot decide.
    for (size_t i = std::size(order); i-- > first;) root.Date(order[i], 1000.0 + i);
    EXPECT_EQ(message.GetMessageDate(), 1000.0 + first) << std::hex << order[first];
  }
}

TEST_F(AccessorsTest, MessageDateIsTheMessagesOwn) {
  // Not a date of an attachment, an embedded message or a recipient, even when the message
  // has none of its own.
  TreeBuilder root = RootBuilder();
  // The chained Date calls go into the attachment's container, not into the root. Every decoy in
  // this test has its own value, so a wrong result tells which part of the tree was read.
  root.Attachment(u"a.txt", "A").Date(0x30080040, 1000.0).Date(0x00390040, 1001.0);
  TreeBuilder inner = root.EmbeddedMessage();
  inner.Date(0x00390040, 2000.0);
  root.Recipient(u"Bob").Date(0x00390040, 3000.0);
  root.Child(0).Date(0x00390040, 4000.0);  // a plain container is no property stream
  EXPECT_EQ(Root().GetMessageDate(), 0.0);
  // The embedded message answers with its own date.
  EXPECT_EQ(inner.List().GetMessageDate(), 2000.0);
}

TEST_F(AccessorsTest, MessageDateIncludesThePropertyStream) {
  // An .msg message keeps its fixed-size properties in its property-stream container; each
  // tag of the order is looked for in the list and in that container before the next one.
  TKXMessage message;
  TreeBuilder root(message.Properties());
  // 0x0E06 stands directly in the root list, while the better-ranked 0x0039 is only in the
  // property stream. The answer must be the stream's 1000.0, so the list may not be searched for
  // all tags before the stream is consulted. The attachment's 0x004E also ranks above 0x0E06 but
  // is ignored.
  root.Date(0x0E060040, 3000.0);
  TMSGProperty* top = message.Properties().AddItemOf<TMSGPropertyTopLevel>();
  TreeBuilder(top->SubProperties()).Date(0x30070040, 5000.0).Date(0x00390040, 1000.0);
  root.Attachment(u"a.txt", "A").Date(0x004E0040, 6000.0);
  EXPECT_EQ(message.GetMessageDate(), 1000.0);

  // An embedded message's property stream, below its object.
  TreeBuilder inner = root.EmbeddedMessage();
  // Here the property stream is a TMSGPropertyEmbeddedMessage item, whereas the root message uses
  // TMSGPropertyTopLevel. The date lookup has to recognize both kinds.
  TMSGProperty* own = inner.List().AddItemOf<TMSGPropertyEmbeddedMessage>();
  TreeBuilder(own->SubProperties()).Date(0x0E060040, 2000.0);
  EXPECT_EQ(inner.List().GetMessageDate(), 2000.0);
}

TEST_F(AccessorsTest, MessageDateOnlyCreationTime) {
  RootBuilder().Date(0x30070040, 43831.5).Date(0x3007001E, 1.0);
  EXPECT_EQ(Root().GetMessageDate(), 43831.5);
}

TEST_F(AccessorsTest, MessageDateTagsAreExact) {
  // The same identifier as the first date tag, but typed as 8-bit text. It is not taken as a date,
  // so the result is 0.0 and the text is never converted to 2020.
  RootBuilder().Text(0x0039001E, u"2020");
  EXPECT_EQ(Root().GetMessageDate(), 0.0);
}

TEST_F(AccessorsTest, MessageDateTakesTheValueAsANumber) {
  TreeBuilder root = RootBuilder();
  // The tag is right but the value is a byte string. It is converted to a number, so the accessor
  // does not insist on a value of the date kind.
  root.Prop(0x00390040, Variant::FromBytes("45000.5"));
  EXPECT_EQ(Root().GetMessageDate(), 45000.5);
}

TEST_F(AccessorsTest, MessageDateOfANonNumericValueRaises) {
  // A value that exists but cannot be converted raises an error. It neither counts as absent,
  // which would give 0.0, nor makes the lookup go on to the next date tag.
  RootBuilder().Prop(0x00390040, Variant::FromText(u"yesterday"));
  EXPECT_THROW(Root().GetMessageDate(), EVariantError);
}

// --- Priority ----------------------------------------------------------------------------

TEST(PriorityTest, PriorityThenImportanceThenNormal) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, int32_t>> props;
    int expected;
  };
  // Priority gives value + 2 and importance value + 1, kept in one byte. So 254 + 2 = 256 becomes
  // 0, and -3 + 2 = -1 becomes 255. INT32_MAX + 2 has the low byte 1 and INT32_MIN + 2 the low
  // byte 2, so the addition must not rely on signed overflow. In the last row the tags have
  // another type and are ignored, which leaves the default 2.
  const Case cases[] = {
      {"none", {}, 2},
      {"priority low", {{0x00260003, -1}}, 1},
      {"priority normal", {{0x00260003, 0}}, 2},
      {"priority urgent", {{0x00260003, 1}}, 3},
      {"importance low", {{0x00170003, 0}}, 1},
      {"importance normal", {{0x00170003, 1}}, 2},
      {"importance high", {{0x00170003, 2}}, 3},
      {"priority wins", {{0x00170003, 0}, {0x00260003, 1}}, 3},
      {"wraps at 256", {{0x00260003, 254}}, 0},
      {"negative wraps", {{0x00260003, -3}}, 255},
      {"largest integer", {{0x00260003, INT32_MAX}}, 1},
      {"smallest integer", {{0x00260003, INT32_MIN}}, 2},
      {"exact tag only", {{0x00260002, 1}, {0x00170002, 2}}, 2},
  };
  for (const Case& c : cases) {
    // A new message per row, because properties left over from an earlier row would take part in
    // the precedence.
    TKXMessage message;
    TreeBuilder root(message.Properties());
    for (const auto& [tag, value] : c.props) root.Int(tag, value);
    EXPECT_EQ(message.GetPriority(), c.expected) << c.name;
  }
}

TEST(PriorityTest, NonIntegerValueRaises) {
  TKXMessage message;
  // A value that is present but not numeric raises instead of falling back to the normal priority
  // 2.
  TreeBuilder(message.Properties()).Prop(0x00170003, Variant::FromBytes("high"));
  EXPECT_THROW(message.GetPriority(), EVariantError);
}

// --- Code page and charset ---------------------------------------------------------------

TEST(CodePageTest, ValueKinds) {
  struct Case {
    const char* name;
    Variant value;
    int32_t expected;
  };
  // Only the numeric kinds are accepted. Currency is stored scaled by 10000, so the raw value
  // 9360000 is 936. A date of 1252.0 and the text "1252" contain a usable number but still give 0,
  // unlike the message date, which does convert text.
  const Case cases[] = {
      {"int", Variant::FromInt(1252), 1252},
      {"double", Variant::FromDouble(65001.0), 65001},
      {"currency", Variant::FromCurrencyRaw(9360000), 936},
      {"bool", Variant::FromBool(true), 0},
      {"date", Variant::FromDate(1252.0), 0},
      {"numeric text", Variant::FromBytes("1252"), 0},
      {"empty", Variant(), 0},
  };
  for (const Case& c : cases) {
    TKXMessage message;
    TreeBuilder(message.Properties()).Prop(0x3FFD0003, c.value);
    EXPECT_EQ(message.Properties().GetCodePage(), c.expected) << c.name;
  }
}

TEST(CodePageTest, MessageCodePageBeforeInternetCodePage) {
  TKXMessage message;
  TreeBuilder root(message.Properties());
  root.Int(0x3FDE0003, 28591);
  EXPECT_EQ(message.Properties().GetCodePage(), 28591);
  // Added after 0x3FDE and still preferred, so the tag decides and not the list position. Until
  // this line the internet code page 28591 serves as the fallback.
  root.Int(0x3FFD0003, 1251);
  EXPECT_EQ(message.Properties().GetCodePage(), 1251);
}

TEST(CodePageTest, EmbeddedMessageFallsBackToTheMessageThatCarriesIt) {
  TKXMessage message;
  TreeBuilder root(message.Properties());
  TreeBuilder first = root.EmbeddedMessage();
  TreeBuilder second = first.EmbeddedMessage();
  TreeBuilder third = second.EmbeddedMessage();
  // The code pages are set only after the whole chain of messages has been built, so an inherited
  // value must be looked up when it is asked for and cannot be fixed at the time a message is
  // embedded.
  root.Int(0x3FFD0003, 1250);
  second.Int(0x3FFD0003, 1253);

  EXPECT_EQ(first.List().GetCodePage(), 1250);   // not the one it carries: its carrier's
  EXPECT_EQ(second.List().GetCodePage(), 1253);  // its own
  EXPECT_EQ(third.List().GetCodePage(), 1253);   // none of its own: its carrier's
  EXPECT_EQ(root.List().GetCodePage(), 1250);
}

TEST(CodePageTest, FoundValueOfAnotherKindDoesNotFallBack) {
  TKXMessage message;
  TreeBuilder root(message.Properties());
  root.Int(0x3FFD0003, 1250);
  TreeBuilder inner = root.EmbeddedMessage();
  // The code page exists here but is a boolean. Being found ends the search, so the result is 0
  // and not the 1250 of the carrying message; only a missing property makes the lookup climb.
  inner.Prop(0x3FFD0003, Variant::FromBool(true));
  EXPECT_EQ(inner.List().GetCodePage(), 0);
}

TEST(CodePageTest, RootListWithoutCodePageGivesZero) {
  TKXMessage message;
  TreeBuilder inner = TreeBuilder(message.Properties()).EmbeddedMessage();
  EXPECT_EQ(message.Properties().GetCodePage(), 0);
  // The climb from the inner message ends at the root, which has no code page either, and the
  // result is 0 rather than a system default.
  EXPECT_EQ(inner.List().GetCodePage(), 0);
  // A list standing on its own is its own root.
  TMSGProperties standalone(nullptr);
  EXPECT_EQ(standalone.GetCodePage(), 0);
}

TEST(CharsetTest, NamesTheCodePage) {
  TKXMessage message;
  EXPECT_EQ(message.Properties().GetCharset(), "");  // no code page, no charset
  TreeBuilder(message.Properties()).Int(0x3FFD0003, 1252);
  // The charset follows the code page found by the lookup: 1252 becomes the name "Windows-1252".
  // Without a code page the name is empty, not a guessed default.
  EXPECT_EQ(message.Properties().GetCharset(), "Windows-1252");
}

// --- Attachment counting -----------------------------------------------------------------

TEST_F(AccessorsTest, CountsAttachmentContainersHoldingData) {
  TreeBuilder root = RootBuilder();
  root.Attachment(u"a.txt", "A");
  // Last() gives the property just added to the list. The pointers are kept and compared with
  // GetAttachment below, so this checks the identity and order of the containers and not just
  // their number.
  TMSGProperty* first = root.Last();
  // Two data properties: still one attachment.
  TreeBuilder twice = root.Attachment(u"b.txt", "B");
  twice.Bytes(0x3701001E, "B2");
  TMSGProperty* second = root.Last();
  // A TNEF-style container counts for its own identifier only when that is 0x3701.
  root.Child(kTnefAttachmentTag).Bytes(0x37010102, "T");
  TMSGProperty* tnef = root.Last();
  // A data property placed directly in the root list is container and data in one, since its own
  // identifier is 0x3701. It counts as the fourth attachment.
  root.Prop(0x37010102, Variant::FromBytes("self"));
  TMSGProperty* self = root.Last();
  // Not counted: data outside attachment containers, data two levels down, containers
  // without data.
  root.Child(0).Bytes(0x37010102, "general");
  root.Recipient(u"R").Bytes(0x37010102, "recipient");
  root.Child(kAttachmentTag).Child(0).Bytes(0x37010102, "deep");
  root.Child(kAttachmentTag).Text(0x3707001F, u"no data");

  // Four of the eight shapes count: a.txt, b.txt, the TNEF container and the bare data property.
  // The index runs over these only, so the containers skipped in between take no number.
  EXPECT_EQ(Root().GetAttachmentCount(), 4);
  EXPECT_EQ(Root().GetAttachment(0), first);
  EXPECT_EQ(Root().GetAttachment(1), second);
  EXPECT_EQ(Root().GetAttachment(2), tnef);
  EXPECT_EQ(Root().GetAttachment(3), self);
  EXPECT_EQ(Root().GetAttachment(4), nullptr);
  // Negative indexes give null just like those past the end, down to the smallest integer, so the
  // index must not be used before both bounds are checked.
  EXPECT_EQ(Root().GetAttachment(-1), nullptr);
  EXPECT_EQ(Root().GetAttachment(INT32_MIN), nullptr);
}

TEST_F(AccessorsTest, EmbeddedMessageCountsOnceAndSavesAsAnMsgFile) {
  TreeBuilder inner = RootBuilder().EmbeddedMessage();
  inner.Text(0x0037001F, u"Inner subject");
  inner.Attachment(u"inner.txt", "inner data");
  ASSERT_EQ(Root().GetAttachmentCount(), 1);
  ASSERT_NE(Root().GetAttachment(0), nullptr);
  EXPECT_EQ(Root().GetAttachment(0)->AttachmentKind(), akEmbeddedMessage);
  // The embedded message's own attachment belongs to it alone.
  EXPECT_EQ(inner.List().GetAttachmentCount(), 1);

  // Saved, it is the .msg file of the inner message, which reads back as that message.
  TMemoryStream out;
  // The four bytes already in the stream must survive: saving writes at the current position and
  // does not clear the stream first. The checks below skip them with the offset 4.
  out.WriteBytes("pre-");
  Root().SaveAttachmentToStream(0, out);
  // A compound file starts with a header of 512 bytes, so a real .msg must be longer than that
  // plus the prefix. The next check compares the eight-byte signature at its start.
  ASSERT_GT(out.Size(), 4 + 512);
  EXPECT_EQ(out.Bytes().substr(4, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
  TKXMSGFile saved;
  // The prefix is cut off on a string_view, not on the string: std::string::substr would return a
  // temporary, and a view of that would dangle. The stream is not written again while the view is
  // being read.
  TMemoryView view(std::string_view(out.Bytes()).substr(4));
  saved.LoadFromStream(view);
  EXPECT_EQ(saved.GetSubject(), u"Inner subject");
  ASSERT_EQ(saved.Properties().GetAttachmentCount(), 1);
  TMemoryStream inner_data;
  saved.Properties().SaveAttachmentToStream(0, inner_data);
  EXPECT_EQ(inner_data.Bytes(), "inner data");
}

TEST_F(AccessorsTest, ObjectWithoutAMessageIsNotWrittenAsOne) {
  // An OLE object (no message class below it) saves what it holds, as before: here, its
  // storage holds streams but the object node itself no bytes.
  TreeBuilder container = RootBuilder().Child(kAttachmentTag);
  container.Prop(0x3701000D, Variant::FromBytes("__substg1.0_3701000D"));
  // The recorded size decides how much of the object's own value is saved. With 0 the storage name
  // held as its value is not written out as if it were data.
  container.Last()->SetValueSize(0);
  // The object has a child stream but no message properties. That makes its kind akOleObject and
  // not akEmbeddedMessage, so no .msg file is built from it.
  TreeBuilder(container.Last()->SubProperties()).Bytes(0x00010102, "\x01Ole stream");
  ASSERT_EQ(Root().GetAttachment(0)->AttachmentKind(), akOleObject);
  TMemoryStream out;
  Root().SaveAttachmentToStream(0, out);
  EXPECT_EQ(out.Size(), 0);
}

// --- Saving attachments ------------------------------------------------------------------

TEST_F(AccessorsTest, SaveAttachmentToStreamWritesTheRecordedSize) {
  struct Case {
    const char* name;
    Variant value;
    // The recorded size, set separately from the value, so the two can disagree.
    int32_t value_size;
    std::string expected;
  };
  // The number of bytes written is the smaller of the recorded size and the value's length, and
  // nothing for zero or a negative size. For "abcdef" with size 3 that is "abc"; for "abc" with
  // size 100 it stops after 3. Text is narrowed before it is measured: "café" has four UTF-16
  // units but five bytes, and size 5 writes all of them.
  const Case cases[] = {
      {"whole value", Variant::FromBytes(std::string("ab\0cd", 5)), 5, std::string("ab\0cd", 5)},
      {"shorter size cuts", Variant::FromBytes("abcdef"), 3, "abc"},
      {"longer size stops at the value", Variant::FromBytes("abc"), 100, "abc"},
      {"size 0 writes nothing", Variant::FromBytes("abc"), 0, ""},
      {"negative size writes nothing", Variant::FromBytes("abc"), -1, ""},
      {"utf-16 narrowed", Variant::FromText(u"caf\u00e9"), 5, "caf\xc3\xa9"},
      {"empty value", Variant(), 4, ""},
  };
  for (const Case& c : cases) {
    TKXMessage message;
    TreeBuilder container = TreeBuilder(message.Properties()).Child(kAttachmentTag);
    container.Prop(0x37010102, c.value);
    // Has to follow Prop, because it changes the size on the property that Prop has just added.
    container.Last()->SetValueSize(c.value_size);
    TMemoryStream out;
    out.WriteBytes("pre-");
    message.Properties().SaveAttachmentToStream(0, out);
    EXPECT_EQ(out.Bytes(), "pre-" + c.expected) << c.name;
  }
}

TEST_F(AccessorsTest, SaveAttachmentOfAMissingIndexWritesNothing) {
  RootBuilder().Attachment(u"a.txt", "data");
  TMemoryStream out;
  // With one attachment, index 1 is the first one past the end. Neither this nor the negative
  // index raises, and the stream stays empty.
  Root().SaveAttachmentToStream(1, out);
  Root().SaveAttachmentToStream(-1, out);
  EXPECT_EQ(out.Size(), 0);
}

TEST_F(AccessorsTest, SaveAttachmentReadsTheDataOfTheContainerItself) {
  // The data is what counted the container: a data property one level below it, or the
  // container's own value when it is itself a data property. Data further down is not the
  // attachment's, on the root list and inside an embedded message alike.
  auto add_shape = [](TreeBuilder list) {
    // The list gets an item that is itself a data property, with a second data property two levels
    // below it. Only "own value" may be saved. The builder is passed by value but still adds to
    // the caller's list.
    list.Prop(0x37010102, Variant::FromBytes("own value"));
    TreeBuilder(list.Last()->SubProperties()).Child(0).Bytes(0x37010102, "nested data");
  };
  add_shape(RootBuilder());
  TreeBuilder inner = RootBuilder().EmbeddedMessage();
  add_shape(inner);
  // The root counts two, its own data item at index 0 and the embedded message at index 1. The
  // embedded message counts only its own item.
  ASSERT_EQ(Root().GetAttachmentCount(), 2);
  ASSERT_EQ(inner.List().GetAttachmentCount(), 1);

  TMemoryStream root_out;
  Root().SaveAttachmentToStream(0, root_out);
  EXPECT_EQ(root_out.Bytes(), "own value");
  TMemoryStream inner_out;
  inner.List().SaveAttachmentToStream(0, inner_out);
  EXPECT_EQ(inner_out.Bytes(), "own value");
}

TEST_F(AccessorsTest, SaveAttachmentWritesTheFirstDataOrTheObject) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, std::string>> data;  // in list order
    std::string expected;
  };
  // The object form 0x3701000D wins wherever it stands in the list. Without one, the first data
  // property is saved, and the first object wins among several. "stub" followed by "object"
  // therefore saves "object".
  const Case cases[] = {
      {"first of two", {{0x37010102, "first"}, {0x3701001E, "second"}}, "first"},
      // A TNEF attachment: rendered bytes from attAttachData, then the object itself.
      {"object after bytes", {{0x37010102, "stub"}, {0x3701000D, "object"}}, "object"},
      {"object before bytes", {{0x3701000D, "object"}, {0x37010102, "bytes"}}, "object"},
      {"first object", {{0x3701000D, "one"}, {0x3701000D, "two"}}, "one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKXMessage message;
    TreeBuilder container = TreeBuilder(message.Properties()).Child(kTnefAttachmentTag);
    for (const auto& [tag, bytes] : c.data) container.Bytes(tag, bytes);
    ASSERT_EQ(message.Properties().GetAttachmentCount(), 1);
    TMemoryStream out;
    message.Properties().SaveAttachmentToStream(0, out);
    EXPECT_EQ(out.Bytes(), c.expected);
    // Index 1 is past the end although the container has several data properties, so the stream
    // must be unchanged: they make one attachment, not several.
    message.Properties().SaveAttachmentToStream(1, out);
    EXPECT_EQ(out.Bytes(), c.expected);
  }
}

class SaveToFileTest : public AccessorsTest {
 protected:
  void SetUp() override {
    // The process id and the test name make the folder unique, so tests running side by side do
    // not write into or delete each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("lodrix_accessors_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  // googletest calls this even after a failed assertion in the test body, so the folder is removed
  // in that case too.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static std::string Contents(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an
    // empty string here, so a test for an empty file has to check separately that the file exists.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir_;
};

TEST_F(SaveToFileTest, WritesTheAttachmentAndTruncatesAnExistingFile) {
  RootBuilder().Attachment(u"a.bin", std::string("\x00\x01\x02", 3));
  const auto path = dir_ / "a.bin";
  // The temporary stream is closed at the end of this statement, so the old content is on disk
  // before the save. If the save did not truncate, the tail of that text would follow the three
  // bytes.
  std::ofstream(path) << "much longer old content";
  Root().SaveAttachmentToFile(0, path.string());
  EXPECT_EQ(Contents(path), std::string("\x00\x01\x02", 3));
}

TEST_F(SaveToFileTest, CreatesAnEmptyFileWhenThereIsNothingToWrite) {
  RootBuilder().EmbeddedMessage().Text(0x0037001F, u"Inner");
  const auto none = dir_ / "none.bin";
  const auto embedded = dir_ / "embedded.msg";
  // There is no attachment 7, and still an empty file is created. The existence check is an ASSERT
  // because file_size would throw on a missing path.
  Root().SaveAttachmentToFile(7, none.string());
  ASSERT_TRUE(std::filesystem::exists(none));
  EXPECT_EQ(std::filesystem::file_size(none), 0u);
  // An embedded message has something to write: itself, as an .msg file.
  Root().SaveAttachmentToFile(0, embedded.string());
  TKXMSGFile saved;
  saved.LoadFromFile(embedded.string());
  EXPECT_EQ(saved.GetSubject(), u"Inner");
}

TEST_F(SaveToFileTest, UncreatableFileRaises) {
  RootBuilder().Attachment(u"a.bin", "data");
  // The parent folder does not exist and is not created on the way: the save raises EFCreateError
  // and leaves nothing behind.
  const auto path = dir_ / "missing-folder" / "a.bin";
  EXPECT_THROW(Root().SaveAttachmentToFile(0, path.string()), EFCreateError);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// --- Attachment naming -------------------------------------------------------------------

struct NamingCase {
  const char* name;
  std::vector<TextProp> props;
  // Used only for the number in the fallback name, which counts from one. It does not select an
  // attachment; the test always asks the same container.
  int index;
  std::string file_name;
  std::string display_name;
};
void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.name; }

class AttachmentNamingTest : public ::testing::TestWithParam<NamingCase> {};

TEST_P(AttachmentNamingTest, NamesWithFallbacks) {
  const NamingCase& c = GetParam();
  TKXMessage message;
  TreeBuilder container = TreeBuilder(message.Properties()).Child(kAttachmentTag);
  for (const TextProp& p : c.props) container.Text(p.tag, p.text);
  // Taken with Items(0) and not GetAttachment(0): the container holds names but no data, so it
  // does not count as an attachment and GetAttachment would return null.
  const TMSGProperty& attachment = *message.Properties().Items(0);
  EXPECT_EQ(attachment.GetAttachmentFileName(c.index), c.file_name);
  EXPECT_EQ(attachment.GetAttachmentDisplayName(c.index), c.display_name);
}

// The file name is 0x3707, then 0x3704, then "Attachment" and the index plus one, so index 2 gives
// "Attachment 3". A name of only blanks or controls is skipped, but an accepted one is returned
// untrimmed. The display name 0x3001 is skipped only when it is empty: " " is kept. The first
// property with an identifier decides, so an empty 0x37070102 hides the "later.txt" behind it.
INSTANTIATE_TEST_SUITE_P(
    Accessors, AttachmentNamingTest,
    ::testing::Values(
        NamingCase{"LongName",
                   {{0x3704001E, u"SHORT.TXT"}, {0x3707001F, u"long name.txt"}},
                   0,
                   "long name.txt",
                   "long name.txt"},
        NamingCase{"BlankLongNameFallsBackToShort",
                   {{0x3707001F, u"   "}, {0x3704001E, u"SHORT.TXT"}},
                   0,
                   "SHORT.TXT",
                   "SHORT.TXT"},
        NamingCase{"ControlsCountAsBlank",
                   {{0x3707001E, u"\t\r\n"}, {0x3704001F, u"S.TXT"}},
                   0,
                   "S.TXT",
                   "S.TXT"},
        NamingCase{"NoNamesAtAll", {}, 0, "Attachment 1", "Attachment 1"},
        NamingCase{
            "FallbackNumbersFromIndex", {{0x3704001E, u" "}}, 2, "Attachment 3", "Attachment 3"},
        NamingCase{"NameReturnedUntrimmed", {{0x3707001E, u" a.txt "}}, 0, " a.txt ", " a.txt "},
        NamingCase{"WideNameNarrowedToAnsi",
                   {{0x3707001F, u"R\u00e9sum\u00e9.txt"}},
                   0,
                   "R\xc3\xa9sum\xc3\xa9.txt",
                   "R\xc3\xa9sum\xc3\xa9.txt"},
        NamingCase{"DisplayNameWins",
                   {{0x3707001F, u"file.txt"}, {0x3001001F, u"Shown"}},
                   0,
                   "file.txt",
                   "Shown"},
        NamingCase{
            "EmptyDisplayNameFallsBack", {{0x3001001E, u""}}, 0, "Attachment 1", "Attachment 1"},
        NamingCase{"BlankDisplayNameKept", {{0x3001001E, u" "}}, 0, "Attachment 1", " "},
        NamingCase{"FirstByIdentifierCounts",
                   {{0x37070102, u""}, {0x3707001F, u"later.txt"}},
                   0,
                   "Attachment 1",
                   "Attachment 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AttachmentNamingTest2, NamesAreReadAtTheContainersOwnLevelOnly) {
  TKXMessage message;
  TreeBuilder container = TreeBuilder(message.Properties()).Child(kAttachmentTag);
  // Both names are one level too deep, so neither is found and the numbered fallback is used for
  // the file name and the display name alike.
  container.Child(0).Text(0x3707001F, u"deep.txt").Text(0x3001001F, u"Deep");
  const TMSGProperty& attachment = *message.Properties().Items(0);
  EXPECT_EQ(attachment.GetAttachmentFileName(0), "Attachment 1");
  EXPECT_EQ(attachment.GetAttachmentDisplayName(0), "Attachment 1");
}

// --- Forwarding by the reader component --------------------------------------------------

TEST_F(AccessorsTest, ReaderComponentForwardsToItsRootList) {
  TreeBuilder root = RootBuilder();
  // Each field gets a different value, so a forwarder that calls the wrong accessor shows up as a
  // mismatch and cannot pass by coincidence.
  root.Text(0x0037001F, u"S").Text(0x1000001E, u"B").Text(0x10130102, u"H");
  root.Text(0x10090102, u"R").Text(0x0042001E, u"N").Text(0x0C1F001E, u"a@x");
  root.Text(0x0E04001E, u"T").Text(0x0E03001E, u"C").Text(0x0E02001E, u"D");
  root.Date(0x00390040, 3.5).Int(0x00260003, 1);
  EXPECT_EQ(Utf8(message_.GetSubject()), "S");
  EXPECT_EQ(Utf8(message_.GetBody()), "B");
  EXPECT_EQ(Utf8(message_.GetHTMLBody()), "H");
  EXPECT_EQ(Utf8(message_.GetRTFBody()), "R");
  // This value is composed from the name in 0x0042 and the address in 0x0C1F. The three recipient
  // lists below come straight from the stored display texts, because this tree has no recipient
  // containers.
  EXPECT_EQ(Utf8(message_.GetSenderName()), "N <a@x>");
  EXPECT_EQ(Utf8(message_.GetSenderAddress()), "a@x");
  EXPECT_EQ(Utf8(message_.GetRecipientName()), "T");
  EXPECT_EQ(Utf8(message_.GetCC()), "C");
  EXPECT_EQ(Utf8(message_.GetBCC()), "D");
  EXPECT_EQ(message_.GetMessageDate(), 3.5);
  // The stored priority is 1, which reads as 1 + 2 = 3.
  EXPECT_EQ(message_.GetPriority(), 3);
}

}  // namespace
}  // namespace kx
