// Telling the three formats apart by their first bytes, and loading a file of any of them.
#include "kxmsg/formats.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "kxmsg/eml_reader.h"
#include "kxmsg/msg_reader.h"
#include "kxmsg/tnef_reader.h"
#include "platform/exception.h"
#include "tests/support/msg_builder.h"

namespace kx {
namespace {

const std::string kCfb("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
const std::string kTnef("\x78\x9F\x3E\x22", 4);

// What the judgement gives: a format, or what content that is no message looks like.
struct Judged {
  std::optional<MessageFormat> format;
  std::string looks_like;
};
const Judged kEml{MessageFormat::kEml, ""};
const Judged kNotMail{std::nullopt, ""};
Judged Kind(const char* looks_like) { return {std::nullopt, looks_like}; }

struct DetectCase {
  const char* name;
  std::string first_bytes;
  Judged expected;
};

void ExpectJudged(const DetectCase& c) {
  const FormatDetection detected = DetectFormat(c.first_bytes);
  ASSERT_EQ(detected.IsMessage(), c.expected.format.has_value()) << c.name;
  if (detected.IsMessage()) {
    EXPECT_EQ(detected.Format(), *c.expected.format) << c.name;
    EXPECT_EQ(detected.LooksLike(), "") << c.name;
  } else {
    EXPECT_EQ(detected.LooksLike(), c.expected.looks_like) << c.name;
  }
}

const std::string kMboxLine = "From someone@example.com Mon Jan  1 00:00:00 2024\n";

TEST(DetectFormatTest, JudgesBySignatures) {
  const DetectCase cases[] = {
      {"compound file signature", kCfb, {MessageFormat::kMsg, ""}},
      {"signature and more", kCfb + std::string(504, '\0'), {MessageFormat::kMsg, ""}},
      {"TNEF signature", kTnef, {MessageFormat::kTnef, ""}},
      {"TNEF signature and key", kTnef + "\x01\x00", {MessageFormat::kTnef, ""}},
      // Near misses of the two signatures are no message either.
      {"seven bytes of the signature", kCfb.substr(0, 7), kNotMail},
      {"signature with its last byte changed", kCfb.substr(0, 7) + "\xE0", kNotMail},
      {"signature one byte late", " " + kCfb, kNotMail},
      {"TNEF signature big-endian", "\x22\x3E\x9F\x78", kNotMail},
      {"three bytes of the TNEF signature", kTnef.substr(0, 3), kNotMail},
      // Kinds that are certain from their first bytes.
      {"PDF", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj", Kind("a PDF document")},
      {"PST", std::string("!BDN\x1F\x4E\x8A\x2E\x53\x4D\x17\x00", 12),
       Kind("an Outlook archive (.pst)")},
      {"ZIP", std::string("PK\x03\x04\x14\x00\x06\x00", 8), Kind("a ZIP archive")},
      {"empty ZIP", "PK\x05\x06" + std::string(18, '\0'), Kind("a ZIP archive")},
      {"PNG", std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16), Kind("a PNG image")},
      {"JPEG", "\xFF\xD8\xFF\xE0", Kind("a JPEG image")},
      {"GIF", "GIF89a\x01", Kind("a GIF image")},
      {"gzip", std::string("\x1F\x8B\x08\x00", 4), Kind("gzip-compressed data")},
      {"ELF", std::string("\177ELF\x02\x01\x01\x00", 8), Kind("an ELF program or library")},
      {"RTF", "{\\rtf1\\ansi Subject: x}", Kind("an RTF document")},
      {"JSON object", "{\"subject\": \"x\"}", Kind("JSON data")},
      {"JSON lines", "[{\"a\":1}]\n", Kind("JSON data")},
      // A UTF-16 message is a message, but not one read here: say so rather than read
      // every other byte as a NUL.
      {"UTF-16 little-endian", std::string("\xFF\xFES\0u\0b\0:\0", 10), Kind("UTF-16 text")},
      {"UTF-16 big-endian", std::string("\xFE\xFF\0S\0u\0b\0:", 10), Kind("UTF-16 text")},
      {"UTF-32 little-endian", std::string("\xFF\xFE\0\0S\0\0\0", 8), Kind("UTF-32 text")},
  };
  for (const DetectCase& c : cases) ExpectJudged(c);
}

TEST(DetectFormatTest, MimeTextStartsWithAHeaderField) {
  const DetectCase cases[] = {
      {"header", "From: a@example.com\r\n", kEml},
      {"header without a line break", "Subject: x", kEml},
      {"name of any printable characters", "X-Spam_Score.1!: 0\n", kEml},
      {"header with 8-bit in its value", "Subject: caf\xE9 cr\xC3\xA8me\r\n", kEml},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBFSubject: x\r\n", kEml},
      {"blank lines first", "\r\n\n \t\r\rSubject: x\r\n", kEml},
      {"mbox From line", kMboxLine + "Subject: x\n\nbody\n", kEml},
      {"mbox From line of another shape", "From - \nSubject: x\n", kEml},
      {"mark, blank lines and From line", "\xEF\xBB\xBF\r\n" + kMboxLine + "To: b@x\n", kEml},
      // The obsolete form: blanks or TABs before the colon.
      {"obsolete Name :", "Subject :The obsolete syntax\r\n", kEml},
      {"obsolete Name \\t :", "Date \t  :  Fri, 21 Nov 1997\r\n", kEml},
      // "From" with a colon after blanks is that header, not the mailbox line.
      {"obsolete From :", "From  : John Doe <jdoe@example.com>\r\nTo : Mary\r\n", kEml},
      // A first header folded onto nothing is still a header block.
      {"indented first header", " From: a@example.com\nSubject: x\n", kEml},
      // Text that starts like a header field is taken for one: "Note" is a valid field
      // name, and nothing in the first line tells such a text from a message.
      {"Note: paragraph", "Note: the meeting moved to 3 pm.\nSee you there.\n", kEml},
      // A blank inside the name makes it prose.
      {"Hello world: paragraph", "Hello world: this is a text file.\n", kNotMail},
      {"Hello world: x", "Hello world: x", kNotMail},
      {"8-bit in the name", "Caf\xE9: x\r\n", kNotMail},
      {"colon first", ": x\r\n", kNotMail},
      {"name without colon", "Subject\r\n", kNotMail},
      {"empty", "", Kind("an empty file")},
      {"only blank lines", "\r\n\r\n \t\n", kNotMail},
      {"only a byte-order mark", "\xEF\xBB\xBF", kNotMail},
      {"mbox From line alone", kMboxLine, kNotMail},
      {"From line, blank line, header", kMboxLine + "\nSubject: x\n", kNotMail},
      {"two From lines", kMboxLine + kMboxLine + "Subject: x\n", kNotMail},
      {"blank line after the mark only", "\xEF\xBB\xBF \r\nHello\r\n", kNotMail},
      {"binary junk", std::string("\x00\x01\xFF\xFE", 4), kNotMail},
      {"binary junk with a colon", std::string("\x13\x00\x7F:\x01", 5), kNotMail},
      {"HTML", "<!DOCTYPE html>\n<html><head><title>a: b</title>", kNotMail},
      {"licence text", "                    GNU GENERAL PUBLIC LICENSE\n", kNotMail},
  };
  for (const DetectCase& c : cases) ExpectJudged(c);
}

TEST(DetectFormatTest, SeveralMessagesAfterMboxLinesAreAMailbox) {
  const std::string one = kMboxLine + "Subject: one\n\nFrom here on, a line of text.\n";
  const std::string two = "From b@example.com Tue Feb 13 09:05:00 2024\nSubject: two\n\nb\n";
  const DetectCase cases[] = {
      // One message: a line of its text that starts with "From " is no separator.
      {"one message", one, kEml},
      {"two messages", one + "\n" + two, Kind("an mbox mailbox")},
      {"two header-less messages", kMboxLine + "\nx\n\n" + two, Kind("an mbox mailbox")},
      // A separator needs the empty line before it and the date after the sender.
      {"no empty line before", one + two, kEml},
      {"no date", one + "\nFrom b@example.com\nSubject: two\n", kEml},
      {"first line not a From line", "Subject: one\n\nx\n\n" + two, kEml},
      // Only the head is judged: a second message far beyond it is not seen.
      {"second message past the head", one + std::string(70000, 'x') + "\n\n" + two, kEml},
  };
  for (const DetectCase& c : cases) ExpectJudged(c);
}

TEST(DetectFormatTest, ErrorTextNamesTheFileAndWhatItLooksLike) {
  const std::pair<std::string, std::string> cases[] = {
      {"%PDF-1.4", "File a.pdf is a PDF document, not a mail message"},
      {"!BDN", "File a.pdf is an Outlook archive (.pst), not a mail message"},
      {"Hello world", "File a.pdf is not a mail message"},
      {std::string("\0\0", 2), "File a.pdf is not a mail message"},
      {"", "File a.pdf is an empty file, not a mail message"},
      {"\xFF\xFEH\0", "File a.pdf is UTF-16 text: mail in UTF-16 is not read (save it as UTF-8)"},
      {kMboxLine + "A: 1\n\n" + kMboxLine + "A: 2\n",
       "File a.pdf is an mbox mailbox, not a single mail message"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(DetectFormat(bytes).ErrorText("a.pdf"), text);
  }
  EXPECT_EQ(DetectFormat("%PDF-").ErrorText(""),
            "The content is a PDF document, not a mail message");
}

TEST(DetectFormatTest, OldCallersGetTheFormatOrAnError) {
  // Compared with a format, taken as one, switched on: as when DetectFormat gave a format.
  EXPECT_EQ(DetectFormat(kCfb), MessageFormat::kMsg);
  EXPECT_EQ(MessageFormat::kTnef, DetectFormat(kTnef));
  EXPECT_FALSE(DetectFormat("%PDF-") == MessageFormat::kEml);
  EXPECT_EQ(DetectFormat("To: x"), FormatDetection(MessageFormat::kEml));
  EXPECT_EQ(DetectFormat("PK\x03\x04"), DetectFormat("PK\x05\x06"));
  const MessageFormat format = DetectFormat("Subject: x\r\n");
  EXPECT_EQ(format, MessageFormat::kEml);
  // Content that is no message raises rather than passing for MIME text.
  try {
    const MessageFormat no_format = DetectFormat("%PDF-1.4");
    FAIL() << "no exception, got " << FormatName(no_format);
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The content is a PDF document, not a mail message");
  }
}

TEST(DetectFormatTest, NamesRoundTrip) {
  for (MessageFormat format : {MessageFormat::kMsg, MessageFormat::kTnef, MessageFormat::kEml}) {
    ASSERT_TRUE(ParseFormatName(FormatName(format)).has_value());
    EXPECT_EQ(*ParseFormatName(FormatName(format)), format);
  }
  EXPECT_STREQ(FormatName(MessageFormat::kTnef), "tnef");
  for (const char* name : {"", "MSG", "dat", "eml ", "winmail"}) {
    EXPECT_FALSE(ParseFormatName(name).has_value()) << name;
  }
}

TEST(DetectFormatTest, MakeReaderGivesTheFormatsReader) {
  EXPECT_NE(dynamic_cast<TKXMSGFile*>(MakeReader(MessageFormat::kMsg).get()), nullptr);
  EXPECT_NE(dynamic_cast<TKXTNEFFile*>(MakeReader(MessageFormat::kTnef).get()), nullptr);
  EXPECT_NE(dynamic_cast<TKXEMLFile*>(MakeReader(MessageFormat::kEml).get()), nullptr);
}

class LoadMessageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("lodrix_formats_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  static std::string MsgBytes() {
    test::MsgBuilder msg;
    msg.AddUnicode(0x0037, u"from msg");
    return msg.Build();
  }
  // The bundled sample: the builders of .msg and TNEF bytes do not go together in one file.
  static std::string TnefBytes() {
    std::ifstream in(std::string(LODRIX_SOURCE_DIR) + "/samples/winmail.dat", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir_;
};

TEST_F(LoadMessageFileTest, ReadsEachFormatWhateverTheFileIsCalled) {
  // The content decides, never the name.
  const std::string msg = Write("mail.eml", MsgBytes());
  const std::string tnef = Write("mail.msg", TnefBytes());
  const std::string eml = Write("winmail.dat", "Subject: from eml\r\n\r\nbody\r\n");
  EXPECT_EQ(DetectFileFormat(msg), MessageFormat::kMsg);
  EXPECT_EQ(DetectFileFormat(tnef), MessageFormat::kTnef);
  EXPECT_EQ(DetectFileFormat(eml), MessageFormat::kEml);

  EXPECT_EQ(LoadMessageFile(msg)->GetSubject(), u"from msg");
  EXPECT_STREQ(LoadMessageFile(msg)->ClassName(), TKXMSGFile().ClassName());
  EXPECT_EQ(LoadMessageFile(tnef)->GetSubject(), u"Quarterly review \u2013 agenda and venue");
  EXPECT_EQ(LoadMessageFile(eml)->GetSubject(), u"from eml");
}

TEST_F(LoadMessageFileTest, ForcedFormatWins) {
  // A MIME text that starts with the TNEF signature is still MIME when asked for.
  const std::string path = Write("odd.txt", kTnef + "\r\nSubject: forced\r\n\r\n");
  EXPECT_EQ(DetectFileFormat(path), MessageFormat::kTnef);
  const std::unique_ptr<TKXMessage> eml = LoadMessageFile(path, MessageFormat::kEml);
  EXPECT_NE(dynamic_cast<TKXEMLFile*>(eml.get()), nullptr);
  EXPECT_EQ(eml->GetSubject(), u"forced");
  // Left to the content, the TNEF reader reads it and finds no subject there.
  const std::unique_ptr<TKXMessage> tnef = LoadMessageFile(path);
  EXPECT_NE(dynamic_cast<TKXTNEFFile*>(tnef.get()), nullptr);
  EXPECT_EQ(tnef->GetSubject(), u"");
}

TEST_F(LoadMessageFileTest, ShortEmptyAndUnreadableFiles) {
  EXPECT_EQ(DetectFileFormat(Write("empty", "")).LooksLike(), "an empty file");
  EXPECT_FALSE(DetectFileFormat(Write("short", kCfb.substr(0, 5))).IsMessage());
  EXPECT_EQ(DetectFileFormat(Write("just-signature", kCfb)), MessageFormat::kMsg);
  // A file that cannot be opened or read goes to the .eml reader, which says why.
  EXPECT_EQ(DetectFileFormat((dir_ / "missing").string()), MessageFormat::kEml);
  EXPECT_EQ(DetectFileFormat(dir_.string()), MessageFormat::kEml);

  // Loading then tells why: the reader's own message, not a wrong guess's.
  const std::string missing = (dir_ / "missing").string();
  try {
    LoadMessageFile(missing);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "File " + missing + " is not found.");
  }
  EXPECT_ANY_THROW(LoadMessageFile(Write("broken.msg", kCfb + std::string(100, '\x01'))));
}

TEST_F(LoadMessageFileTest, ContentThatIsNoMessageFailsWithWhatItLooksLike) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  };
  const Case cases[] = {
      {"report.eml", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", "is a PDF document, not a mail message"},
      {"archive.msg", std::string("!BDN\x1F\x4E\x8A\x2E", 8),
       "is an Outlook archive (.pst), not a mail message"},
      {"mail.zip", std::string("PK\x03\x04\x14\x00", 6), "is a ZIP archive, not a mail message"},
      {"notes.txt", "Hello world: this is a text.\n", "is not a mail message"},
      {"empty.eml", "", "is an empty file, not a mail message"},
  };
  for (const Case& c : cases) {
    const std::string path = Write(c.name, c.bytes);
    try {
      LoadMessageFile(path);
      ADD_FAILURE() << c.name << " loaded";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "File " + path + " " + c.says) << c.name;
    }
  }
  // Asked for by name, the .eml reader refuses binary content the same way, but still
  // reads a text without headers as a body, as it always did.
  const std::string pdf = Write("forced.pdf", "%PDF-1.4\n");
  try {
    LoadMessageFile(pdf, MessageFormat::kEml);
    ADD_FAILURE() << "the PDF document loaded";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "File " + pdf + " is a PDF document, not a mail message");
  }
  const std::unique_ptr<TKXMessage> text =
      LoadMessageFile(Write("notes.txt", "Hello world: this is a text.\n"), MessageFormat::kEml);
  EXPECT_EQ(text->GetBody(), u"Hello world: this is a text.\n");
  EXPECT_FALSE(text->Warnings().Empty());
}

}  // namespace
}  // namespace kx
