// Telling the three formats apart by their first bytes, and loading a file of any of them.
#include "kxmsg/formats.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kxmsg/eml_reader.h"
#include "kxmsg/msg_reader.h"
#include "kxmsg/tnef_reader.h"
#include "platform/exception.h"
#include "tests/support/msg_builder.h"

namespace kx {
namespace {

const std::string kCfb("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
const std::string kTnef("\x78\x9F\x3E\x22", 4);

TEST(DetectFormatTest, JudgesByTheFirstBytes) {
  struct Case {
    const char* name;
    std::string first_bytes;
    MessageFormat expected;
  };
  const Case cases[] = {
      {"compound file signature", kCfb, MessageFormat::kMsg},
      {"signature and more", kCfb + std::string(504, '\0'), MessageFormat::kMsg},
      {"seven bytes of the signature", kCfb.substr(0, 7), MessageFormat::kEml},
      {"signature with its last byte changed", kCfb.substr(0, 7) + "\xE0", MessageFormat::kEml},
      {"signature one byte late", " " + kCfb, MessageFormat::kEml},
      {"TNEF signature", kTnef, MessageFormat::kTnef},
      {"TNEF signature and key", kTnef + "\x01\x00", MessageFormat::kTnef},
      {"TNEF signature big-endian", "\x22\x3E\x9F\x78", MessageFormat::kEml},
      {"three bytes of the TNEF signature", kTnef.substr(0, 3), MessageFormat::kEml},
      {"MIME header", "From: a@example.com\r\n", MessageFormat::kEml},
      {"mbox separator", "From a@example.com Mon Jan  1 00:00:00 2024\n", MessageFormat::kEml},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBFSubject: x\r\n", MessageFormat::kEml},
      {"binary noise", std::string("\x00\x01\xFF\xFE", 4), MessageFormat::kEml},
      {"nothing", "", MessageFormat::kEml},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectFormat(c.first_bytes), c.expected) << c.name;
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
  EXPECT_EQ(DetectFileFormat(Write("empty", "")), MessageFormat::kEml);
  EXPECT_EQ(DetectFileFormat(Write("short", kCfb.substr(0, 5))), MessageFormat::kEml);
  EXPECT_EQ(DetectFileFormat(Write("just-signature", kCfb)), MessageFormat::kMsg);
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

}  // namespace
}  // namespace kx
