// The message accessors on real .msg files. The expected values were read from the files'
// streams with an independent compound-file reader and then worked through the accessors'
// rules by hand (which properties, in which order, how names are expanded and quoted).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kxmsg/msg_reader.h"
#include "platform/ansi.h"
#include "platform/stream.h"
#include "tests/support/scoped_environment.h"

namespace kx {
namespace {

std::filesystem::path MsgCorpusDir() { return std::filesystem::path(LODRIX_CORPUS_DIR) / "msg"; }

std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

struct AttachmentExpectation {
  std::string file_name;     // GetAttachmentFileName
  std::string display_name;  // GetAttachmentDisplayName
  int kind;
  int64_t saved_bytes;  // what SaveAttachmentToStream writes; kWrittenAsMsg: an .msg file
};

// An embedded message is saved as the .msg file of its tree: whatever its size, it must
// read back as the same message.
constexpr int64_t kWrittenAsMsg = -1;

struct MessageExpectation {
  const char* file;
  std::string subject;
  std::string sender_name;
  std::string sender_address;
  std::string to;
  std::string cc;
  std::optional<int> priority;
  std::optional<int32_t> code_page;
  double date;  // days since 1899-12-30, UTC
  std::vector<AttachmentExpectation> attachments;
};

void PrintTo(const MessageExpectation& m, std::ostream* os) { *os << m.file; }

class AccessorsCorpusTest : public ::testing::TestWithParam<MessageExpectation> {
 protected:
  void SetUp() override {
    if (!std::filesystem::is_directory(MsgCorpusDir())) GTEST_SKIP() << "no corpus folder";
  }
};

TEST_P(AccessorsCorpusTest, ReadsTheWellKnownFields) {
  const MessageExpectation& e = GetParam();
  const std::filesystem::path path = MsgCorpusDir() / e.file;
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "missing " << path;

  TKXMSGFile msg;
  {
    // On UTC, FILETIME values become the same dates on every machine.
    test::ScopedTimeZone utc("UTC");
    msg.LoadFromFile(path.string());
  }
  const TMSGProperties& root = msg.Properties();
  EXPECT_EQ(Utf8(msg.GetSubject()), e.subject);
  EXPECT_EQ(Utf8(msg.GetSenderName()), e.sender_name);
  EXPECT_EQ(Utf8(msg.GetSenderAddress()), e.sender_address);
  EXPECT_EQ(Utf8(msg.GetRecipientName()), e.to);
  EXPECT_EQ(Utf8(msg.GetCC()), e.cc);
  if (e.priority) {
    EXPECT_EQ(msg.GetPriority(), *e.priority);
  }
  if (e.code_page) {
    EXPECT_EQ(root.GetCodePage(), *e.code_page);
  }
  EXPECT_NEAR(msg.GetMessageDate(), e.date, 1e-6);

  ASSERT_EQ(root.GetAttachmentCount(), static_cast<int>(e.attachments.size()));
  for (int i = 0; i < root.GetAttachmentCount(); ++i) {
    SCOPED_TRACE("attachment " + std::to_string(i));
    const AttachmentExpectation& a = e.attachments[static_cast<size_t>(i)];
    const TMSGProperty* container = root.GetAttachment(i);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->GetAttachmentFileName(i), a.file_name);
    EXPECT_EQ(container->GetAttachmentDisplayName(i), a.display_name);
    EXPECT_EQ(container->AttachmentKind(), a.kind);
    TMemoryStream saved;
    root.SaveAttachmentToStream(i, saved);
    if (a.saved_bytes != kWrittenAsMsg) {
      EXPECT_EQ(saved.Size(), a.saved_bytes);
      continue;
    }
    const TMSGProperty* object = container->SubProperties().FindProperty(0x3701000D, false, false);
    ASSERT_NE(object, nullptr);
    TKXMSGFile written;
    TMemoryView view(saved.Bytes());
    written.LoadFromStream(view);
    EXPECT_EQ(Utf8(written.GetSubject()), Utf8(object->SubProperties().GetSubject()));
    EXPECT_FALSE(written.GetSubject().empty());
  }
  EXPECT_EQ(root.GetAttachment(root.GetAttachmentCount()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Msg, AccessorsCorpusTest,
    ::testing::Values(
        // Unicode; the sender has a name and only an address-type address; the To name
        // matches a recipient container and is expanded with quotes.
        MessageExpectation{
            "asposejava__AnEmail.msg",
            "Testing Manuel Lemos' MIME E-mail composing and sending PHP class: HTML "
            "message(Aspose.Email Evaluation)",
            "mlemos <mlemos@acm.org>",
            "mlemos@acm.org",
            "\"Manuel Lemos\" <mlemos@linux.local>",
            "",
            2,  // importance normal, no priority
            28591,
            38472.93644675927,
            {{"attachment.txt", "attachment.txt", akData, 64},
             {"logo.gif", "logo.gif", akData, 1195},
             {"background.gif", "background.gif", akData, 3265}}},
        // 8-bit strings; nameless attachments; the To text ends in a zero byte and its
        // recipient's address equals its name, so nothing is expanded.
        MessageExpectation{"bbottema__attachments.msg",
                           "Delivery delayed:RE: Bosco Fraud Cases [ 2 of 8]",
                           "\"Microsoft Outlook\" "
                           "<MicrosoftExchange329e71ec88ae4615bbc36ab6ce41109e@coab.us>",
                           "MicrosoftExchange329e71ec88ae4615bbc36ab6ce41109e@coab.us",
                           "darlington@coab.us",
                           "",
                           2,
                           65001,
                           42471.71608796297,
                           {{"Attachment 1", "Attachment 1", akData, 401},
                            {"Attachment 2", "Attachment 2", akData, 1677}}},
        // The SMTP address of the sender wins over the Exchange address, in the name and in
        // the address; priority 0 wins over importance; an embedded message named by its
        // short file name saves as an .msg file.
        MessageExpectation{
            "bbottema__nested_simple_mail.msg",
            "outlookmsg2html Testmail",
            "\"REISINGER Emanuel\" <Emanuel.Reisinger@cargonet.software>",
            "Emanuel.Reisinger@cargonet.software",
            "\"REISINGER Emanuel\" <Emanuel.Reisinger@cargonet.software>",
            "",
            2,
            1252,
            42471.38747685184,
            {{"outlookmsg2html Testmail", "outlookmsg2html Testmail", akEmbeddedMessage,
              kWrittenAsMsg}}},
        // Two recipient containers share each display name (the same people in To and CC):
        // each list takes the container of its own type and expands each entry once. A
        // Chinese file name narrows to '?' in 1252.
        MessageExpectation{
            "bbottema__testgetmsgAttch.msg",
            "\xE6\xB5\x8B\xE8\xAF\x95\xE5\xA4\x9A\xE4\xBA\xBA\xE9\x82\xAE\xE4\xBB\xB6\xE6\x8A\x84"
            "\xE9\x80\x81msg\xE6\xA0\xBC\xE5\xBC\x8F",
            "\"zhangtianhua@longestech.com\" <zhangtianhua@longestech.com>",
            "zhangtianhua@longestech.com",
            "zhaopengfei <zhaopengfei@longestech.com>;zhangtianhua <zhangtianhua@longestech.com>",
            "zhaopengfei <zhaopengfei@longestech.com>;zhangtianhua <zhangtianhua@longestech.com>",
            2,  // importance normal, listed after 16-byte entries of variable-length types
            936,
            43947.13929398148,
            {{"\xE5\x89\x91\xE6\x9D\xA5.jpg", "\xE5\x89\x91\xE6\x9D\xA5.jpg", akData, 449477},
             {"Attachment 2", "test mail", akEmbeddedMessage, kWrittenAsMsg}}},
        // Several To and CC entries whose recipients carry their address as display name.
        MessageExpectation{"bbottema__simple_email_with_TO_and_CC_multiple.msg",
                           "Test E-Mail",
                           "\"elias.laugher@gmail.com\" <elias.laugher@gmail.com>",
                           "elias.laugher@gmail.com",
                           "elias.laugher@gmail.com;niklas.lindson@gmail.com",
                           "egi.champi.titu@gmail.com;egi.han.tzu@gmail.com",
                           2,
                           20127,
                           43838.309513888875,
                           {}},
        // One name in To and in CC with a different address each: each list expands with
        // the recipient of its own type.
        MessageExpectation{"bbottema__CC_duplicate_recipients_bug.msg",
                           "Testing MSG",
                           "\"Andrew McQuillen\" <atmcquillen@gmail.com>",
                           "atmcquillen@gmail.com",
                           "\"Andrew McQuillen\" <andrew.mcquillen@civica.co.uk>",
                           "\"Andrew McQuillen\" <atmcquillen@gmail.com>",
                           std::nullopt,
                           std::nullopt,
                           45397.71417824074,
                           {}},
        // The sender address is an Exchange X.500 name; the message also holds the SMTP
        // address of the same sender.
        MessageExpectation{
            "bbottema__OutlookMessage_with_X500_dual_address.msg",
            "TestSigned2",
            "\"Sven Sielenkemper\" <sielenkemper@otris.de>",
            "sielenkemper@otris.de",
            "\"Sven Sielenkemper\" <sielenkemper@otris.de>;sven.sielenkemper@gmail.com",
            "",
            std::nullopt,
            std::nullopt,
            44249.62157407407,
            {{"smime.p7m", "smime.p7m", akData, 1989698}}},
        // Only the sender's own name (no represented sender).
        MessageExpectation{"msgxtractr__TestMessage-default.msg",
                           "New Message!",
                           "Sender <sender@example.com>",
                           "sender@example.com",
                           "\"Recipient 1\" <recipient1@example.com>;"
                           "\"Recipient 2\" <recipient2@example.com>",
                           "CC1 <cc1@example.com>",
                           std::nullopt,
                           std::nullopt,
                           42314.71858296296,
                           {{"TestAttachment1.xlsx", "TestAttachment1.xlsx", akData, 10934}}}));

TEST(AccessorsCorpus, RecipientsSharingANameAreEachExpandedOnce) {
  // 1,300-odd recipients, several names shared by more than one of them: once wrapped
  // into each other again and again, the To line grew to megabytes.
  const std::filesystem::path path = MsgCorpusDir() / "poi__lots-of-recipients.msg";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus file";
  TKXMSGFile msg;
  msg.LoadFromFile(path.string());
  const std::u16string display = msg.Properties().GetPropertyAsString(0x0E04001F, false, false);
  const std::u16string to = msg.GetRecipientName();
  ASSERT_FALSE(display.empty());
  // Every entry of the display text appears once, with at most one address added to it.
  size_t entries = 1, expanded = 1;
  for (char16_t c : display) entries += c == u';';
  for (char16_t c : to) expanded += c == u';';
  EXPECT_EQ(expanded, entries);
  EXPECT_LT(to.size(), display.size() * 4);
  EXPECT_EQ(to.find(u"\"\""), std::u16string::npos);  // no name wrapped twice
}

TEST(AccessorsCorpus, EmbeddedMessagesAnswerForThemselves) {
  const std::filesystem::path dir = MsgCorpusDir();
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus folder";

  struct Case {
    const char* file;
    int attachment;
    std::string subject;
    std::string sender_name;
    std::string to;
  };
  const Case cases[] = {
      {"bbottema__nested_simple_mail.msg", 0, "outlookmsg2html Testmail",
       "\"REISINGER Emanuel\" <Emanuel.Reisinger@cargonet.software>",
       "\"REISINGER Emanuel\" <Emanuel.Reisinger@cargonet.software>"},
      // Only one container per name inside the embedded message, so no double wrapping.
      {"bbottema__testgetmsgAttch.msg", 1, "test mail",
       "\"zhangtianhua@longestech.com\" <zhangtianhua@longestech.com>",
       "zhaopengfei <zhaopengfei@longestech.com>"},
      {"asposenet__WithEmbeddedMsg.msg", 0, "creating an outlook message file",
       "\"from@domain.com\" <from@domain.com>", "to@domain.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::filesystem::path path = dir / c.file;
    if (!std::filesystem::exists(path)) continue;
    TKXMSGFile msg;
    msg.LoadFromFile(path.string());
    const TMSGProperty* container = msg.Properties().GetAttachment(c.attachment);
    ASSERT_NE(container, nullptr);
    ASSERT_TRUE(container->HoldsEmbeddedMessage());
    const TMSGProperty* object = container->SubProperties().FindProperty(0x3701000D, false, false);
    ASSERT_NE(object, nullptr);
    const TMSGProperties& inner = object->SubProperties();
    EXPECT_FALSE(inner.IsTopLevel());
    EXPECT_EQ(Utf8(inner.GetSubject()), c.subject);
    EXPECT_EQ(Utf8(inner.GetSenderName()), c.sender_name);
    EXPECT_EQ(Utf8(inner.GetRecipientName()), c.to);
  }
}

TEST(AccessorsCorpus, SavedAttachmentIsTheStoredBytes) {
  const std::filesystem::path path = MsgCorpusDir() / "asposejava__AnEmail.msg";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus file";
  TKXMSGFile msg;
  msg.LoadFromFile(path.string());
  TMemoryStream saved;
  msg.Properties().SaveAttachmentToStream(0, saved);
  EXPECT_EQ(saved.Bytes(), "This is just a plain text attachment file named attachment.txt .");
}

}  // namespace
}  // namespace kx
