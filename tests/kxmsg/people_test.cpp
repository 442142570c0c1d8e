// People as data: the mailboxes each role names, read from recipient tables, sender
// properties and reply-recipient entries, never from display strings; and what the
// accessors and the EML writer make of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kxmsg/mailbox.h"
#include "kxmsg/message.h"
#include "kxmsg/msg_reader.h"
#include "kxmsg/property.h"
#include "kxmsg/tags_internal.h"
#include "platform/ansi.h"
#include "platform/stream.h"
#include "tests/support/eml_builder.h"
#include "tests/support/le_bytes.h"
#include "tests/support/tree_builder.h"

namespace kx {
namespace {

using test::Crlf;
using test::LoadEml;
using test::TreeBuilder;

std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

// "name <address>" per mailbox, to compare lists in one line.
std::vector<std::string> Texts(const MailboxList& mailboxes) {
  // Uses MailAddress(), not the address field, so an Exchange user appears with the SMTP address.
  // A mailbox without an address gives "Bob <>", which keeps the missing address visible in a
  // comparison.
  std::vector<std::string> texts;
  for (const Mailbox& m : mailboxes)
    texts.push_back(Utf8(m.display_name) + " <" + Utf8(m.MailAddress()) + ">");
  return texts;
}

// Each quoted name holds a character that also separates mailboxes. Code that split the text at
// separators would make three recipients of the To line, "Smith", "Bob" and Carol, where there are
// two.
const std::string kTrickyNames = Crlf(
    "From: \"Ann; Sales\" <ann@example.com>\n"
    "Reply-To: \"Help; Line\" <help@example.com>, plain@example.com\n"
    "To: \"Smith; Bob\" <bob@example.com>, Carol <carol@example.com>\n"
    "Cc: \"Doe, John\" <john@example.com>\n"
    "Subject: names with separators\n"
    "\n"
    "body\n");

TEST(People, SeparatorsInDisplayNamesLoseNoAddress) {
  TKXEMLFile reader;
  LoadEml(reader, kTrickyNames);
  const TMSGProperties& root = reader.Properties();
  using Texts_ = std::vector<std::string>;
  EXPECT_EQ(Texts(root.GetMailboxes(AddressRole::kFrom)), Texts_({"Ann; Sales <ann@example.com>"}));
  EXPECT_EQ(Texts(root.GetMailboxes(AddressRole::kReplyTo)),
            Texts_({"Help; Line <help@example.com>", "plain@example.com <plain@example.com>"}));
  EXPECT_EQ(Texts(root.GetMailboxes(AddressRole::kTo)),
            Texts_({"Smith; Bob <bob@example.com>", "Carol <carol@example.com>"}));
  EXPECT_EQ(Texts(root.GetMailboxes(AddressRole::kCc)), Texts_({"Doe, John <john@example.com>"}));
  // The mail has no Bcc line; a role nobody fills gives an empty list, not an error.
  EXPECT_TRUE(root.GetMailboxes(AddressRole::kBcc).empty());

  // The accessors' strings are made from the lists.
  EXPECT_EQ(Utf8(root.GetSenderName()), "\"Ann; Sales\" <ann@example.com>");
  EXPECT_EQ(Utf8(root.GetSenderAddress()), "ann@example.com");
  EXPECT_EQ(Utf8(root.GetRecipientName()),
            "\"Smith; Bob\" <bob@example.com>;Carol <carol@example.com>");
  EXPECT_EQ(Utf8(root.GetCC()), "\"Doe, John\" <john@example.com>");
}

TEST(People, EmlWriterWritesEveryMailboxOfEveryRole) {
  TKXEMLFile reader;
  LoadEml(reader, kTrickyNames);
  TMemoryStream written;
  reader.Properties().WriteEML(&written);
  // A reference into the stream, so written has to stay alive and unchanged while eml is used.
  const std::string& eml = written.Bytes();
  EXPECT_NE(eml.find("From: \"Ann; Sales\" <ann@example.com>"), std::string::npos) << eml;
  EXPECT_NE(eml.find("To: \"Smith; Bob\" <bob@example.com>, Carol <carol@example.com>"),
            std::string::npos)
      << eml;

  TKXEMLFile reread;
  LoadEml(reread, eml);
  // Compares what both trees say for each role, so a role lost in writing, such as Reply-To, fails
  // even though the header checks above do not look for it. Roles without mailboxes must stay
  // empty too.
  for (AddressRole role : kAddressRoles) {
    EXPECT_EQ(Texts(reread.Properties().GetMailboxes(role)),
              Texts(reader.Properties().GetMailboxes(role)))
        << AddressRoleName(role);
  }
}

TEST(People, RecipientTableOfAnMsgTreeByTypeInTableOrder) {
  TKXMessage message;
  TreeBuilder root(message.Properties());
  // PR_DISPLAY_TO as Outlook joins it: the names with "; " between, ambiguous here.
  root.Text(0x0E04001F, u"Smith; Bob; Carol");
  TreeBuilder bob = root.Recipient(u"Smith; Bob", u"bob@example.com");
  // Type 1 files an entry under To and type 2 under Cc.
  bob.Int(kRecipientTypeTag, 1);
  TreeBuilder cc = root.Recipient(u"Exchange User", u"eu@example.com");
  // The entry now carries a directory name with type EX, which mail cannot be sent to. The address
  // given to Recipient must still be the one MailAddress() returns.
  cc.Text(0x3003001F, u"/O=ORG/OU=SITE/CN=RECIPIENTS/CN=EU").Text(0x3002001F, u"EX");
  cc.Int(kRecipientTypeTag, 2);
  // Added after the Cc entry on purpose for the order check: the To list has to skip that entry
  // and still give Bob before Carol.
  TreeBuilder carol = root.Recipient(u"Carol", u"carol@example.com");
  carol.Int(kRecipientTypeTag, 1);

  const MailboxList to = message.Properties().GetMailboxes(AddressRole::kTo);
  ASSERT_EQ(to.size(), 2u);
  EXPECT_EQ(Utf8(to[0].DisplayText()), "\"Smith; Bob\" <bob@example.com>");
  EXPECT_EQ(Utf8(to[1].DisplayText()), "Carol <carol@example.com>");
  const MailboxList cc_list = message.Properties().GetMailboxes(AddressRole::kCc);
  ASSERT_EQ(cc_list.size(), 1u);
  EXPECT_EQ(Utf8(cc_list[0].address_type), "EX");
  // An Exchange user is written to at the SMTP address the message holds for it.
  EXPECT_EQ(Utf8(cc_list[0].MailAddress()), "eu@example.com");
  EXPECT_EQ(Utf8(message.GetRecipientName()),
            "\"Smith; Bob\" <bob@example.com>;Carol <carol@example.com>");
}

TEST(People, DisplayStringsOnlyWhereNothingElseExists) {
  TKXMessage message;
  // With no recipient table the string is split at ";", blanks are trimmed and the empty piece
  // after the last separator is dropped. "Ann; Bob ;" therefore gives two mailboxes, both without
  // an address.
  TreeBuilder(message.Properties()).Text(0x0E04001F, u"Ann; Bob ;").Text(0x0E03001F, u"Cy");
  EXPECT_EQ(Texts(message.Properties().GetMailboxes(AddressRole::kTo)),
            std::vector<std::string>({"Ann <>", "Bob <>"}));
  EXPECT_EQ(Utf8(message.GetCC()), "Cy");
}

TEST(People, SenderAndRepresentedSender) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, std::u16string>> props;
    std::string from, sender;
  };
  // The represented party (0x0042, 0x0065) fills From and the actual sender (0x0C1A, 0x0C1F) fills
  // Sender. From falls back to the sender when no party is represented, and borrows the sender's
  // address when the names match. The reverse does not hold: in the last case only the represented
  // party exists and Sender stays empty.
  const Case cases[] = {
      {"both",
       {{0x0042001F, u"Boss"},
        {0x0065001F, u"boss@x"},
        {0x0C1A001F, u"Aide"},
        {0x0C1F001F, u"aide@x"}},
       "Boss <boss@x>",
       "Aide <aide@x>"},
      {"sender only",
       {{0x0C1A001F, u"Aide"}, {0x0C1F001F, u"aide@x"}},
       "Aide <aide@x>",
       "Aide <aide@x>"},
      {"same person, address on the sender",
       {{0x0042001F, u"Ann"}, {0x0C1A001F, u"Ann"}, {0x0C1F001F, u"ann@x"}},
       "Ann <ann@x>",
       "Ann <ann@x>"},
      {"exchange with smtp",
       {{0x0042001F, u"Ann"},
        {0x0065001F, u"/O=ORG/CN=ANN"},
        {0x0064001F, u"EX"},
        {0x5D02001F, u"ann@x"}},
       "Ann <ann@x>",
       ""},
  };
  for (const Case& c : cases) {
    // A fresh message for each case, so properties of one case cannot fill a gap in the next.
    TKXMessage message;
    TreeBuilder root(message.Properties());
    for (const auto& [tag, text] : c.props) root.Text(tag, text);
    const MailboxList from = message.Properties().GetMailboxes(AddressRole::kFrom);
    const MailboxList sender = message.Properties().GetMailboxes(AddressRole::kSender);
    // An empty list becomes an empty string, which avoids indexing into nothing and lets a case
    // expect nobody.
    EXPECT_EQ(from.empty() ? "" : Texts(from)[0], c.from) << c.name;
    EXPECT_EQ(sender.empty() ? "" : Texts(sender)[0], c.sender) << c.name;
  }
}

TEST(People, MsgWrittenFromAnotherFormatKeepsBothParties) {
  // A message sent on behalf of another: the shaped .msg names each party with its own
  // name and address, and the reply recipients come along.
  TKXEMLFile source;
  LoadEml(source, Crlf("From: Boss <boss@example.com>\n"
                       "Reply-To: \"Help; Line\" <help@example.com>\n"
                       "To: Ann <ann@example.com>\n\nbody\n"));
  // The mail names only Boss. Setting the sender properties after loading gives the tree two
  // different parties before it is saved.
  TreeBuilder(source.Properties())
      .Text(0x0C1A001F, u"Aide")
      .Text(0x0C1F001F, u"aide@example.com");
  TMemoryStream written;
  // The flag true asks for the full .msg, as Write does without the reduced option.
  source.Properties().SaveToMsgStream(written, true);
  TKXMSGFile reread;
  TMemoryView view(written.Bytes());
  reread.LoadFromStream(view);
  const TMSGProperties& root = reread.Properties();
  EXPECT_EQ(Texts(root.GetMailboxes(AddressRole::kFrom)),
            std::vector<std::string>({"Boss <boss@example.com>"}));
  EXPECT_EQ(Texts(root.GetMailboxes(AddressRole::kSender)),
            std::vector<std::string>({"Aide <aide@example.com>"}));
  // The semicolon in the name must survive the trip through the reply-recipient entries as part of
  // one mailbox.
  EXPECT_EQ(Texts(root.GetMailboxes(AddressRole::kReplyTo)),
            std::vector<std::string>({"Help; Line <help@example.com>"}));
  EXPECT_EQ(Texts(root.GetMailboxes(AddressRole::kTo)),
            std::vector<std::string>({"Ann <ann@example.com>"}));
}

TEST(People, OneOffEntryListRoundTripAndDamage) {
  MailboxList people(2);
  people[0].display_name = u"Help; Line";
  people[0].address = u"help@example.com";
  people[0].address_type = u"SMTP";
  // A letter outside ASCII, so the round trip also covers names that 8-bit text could spoil.
  people[1].display_name = u"\u00c5sa";
  people[1].address = u"asa@example.com";
  people[1].address_type = u"SMTP";
  const std::string bytes = WriteOneOffEntryList(people);
  EXPECT_EQ(ReadOneOffEntryList(bytes), people);

  // A list cut anywhere, or claiming more entries than it holds, gives what it holds.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    const MailboxList read = ReadOneOffEntryList(bytes.substr(0, cut));
    ASSERT_LE(read.size(), people.size()) << cut;
    for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], people[i]) << cut;
  }
  std::string inflated = bytes;
  // The first four bytes are the entry count. Claiming 4294967295 entries must end the reading at
  // the end of the data, with the two real ones returned.
  inflated.replace(0, 4, test::Le32(0xFFFFFFFF));
  EXPECT_EQ(ReadOneOffEntryList(inflated), people);
  // An 8-bit one-off entry (no Unicode flag).
  std::string entry(4, '\0');
  // Skips the list's count and byte size (8), the entry's size (4) and its leading flags (4) to
  // reach the 16 bytes of the UID.
  entry += bytes.substr(8 + 4 + 4, 16);  // the provider UID
  // The explicit length keeps the four zero bytes, which a plain literal would lose at its first
  // NUL. Name, type and address follow, each ended by a NUL. The entry is 4 + 16 + 4 + 3 + 5 + 5 =
  // 37 bytes, so the header below reads 1 entry, 41 bytes with the size field, then 37.
  entry += std::string("\0\0\0\0", 4) + "Bo" + '\0' + "SMTP" + '\0' + "bo@x" + '\0';
  const std::string narrow = test::Le32(1) + test::Le32(static_cast<uint32_t>(entry.size() + 4)) +
                             test::Le32(static_cast<uint32_t>(entry.size())) + entry;
  EXPECT_EQ(Texts(ReadOneOffEntryList(narrow)), std::vector<std::string>({"Bo <bo@x>"}));
}

TEST(People, DisplayNamesAreQuotedWhereMailNeedsIt) {
  // A space is already enough for quotes, and inside them a quote or backslash gets a backslash
  // before it. A letter outside ASCII alone does not call for quotes, so the last name stays bare.
  const std::pair<std::u16string, std::string> cases[] = {
      {u"Carol", "Carol"},
      {u"Alice Example", "\"Alice Example\""},
      {u"Smith; Bob", "\"Smith; Bob\""},
      {u"Doe, John", "\"Doe, John\""},
      {u"say \"hi\"", "\"say \\\"hi\\\"\""},
      {u"back\\slash", "\"back\\\\slash\""},
      {u"J\u00f6rg", "J\u00f6rg"},
  };
  for (const auto& [name, quoted] : cases) EXPECT_EQ(Utf8(QuotedDisplayName(name)), quoted);
}

}  // namespace
}  // namespace kx
