// Loading .eml files: the file path, repeated loads and the reader's state after a load.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "kxmsg/eml_reader.h"
#include "kxmsg/eml_reader_internal.h"
#include "platform/exception.h"
#include "tests/support/eml_builder.h"

namespace kx {
namespace {

class EmlLoadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("lodrix_eml_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(EmlLoadFile, ReadsTheFile) {
  const std::string path = Write("a.eml", test::Crlf("Subject: from disk\n\nbody\n"));
  TKXEMLFile reader;
  reader.LoadFromFile(path);
  EXPECT_EQ(reader.GetSubject(), u"from disk");
  EXPECT_EQ(reader.GetBody(), u"body\r\n");
}

TEST_F(EmlLoadFile, MissingFileKeepsThePreviousTree) {
  TKXEMLFile reader;
  reader.LoadFromFile(Write("a.eml", "Subject: first\r\n\r\n"));
  const std::string missing = (dir_ / "missing.eml").string();
  try {
    reader.LoadFromFile(missing);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "File " + missing + " is not found.");
  }
  EXPECT_EQ(reader.GetSubject(), u"first");
}

TEST_F(EmlLoadFile, SecondLoadReplacesTheFirst) {
  TEmlReaderInternals reader;
  reader.LoadFromFile(Write(
      "a.eml",
      test::Crlf("Subject: one\nContent-Type: multipart/mixed; boundary=x\n\n--x\n\na\n--x--\n")));
  reader.LoadFromFile(Write("b.eml", test::Crlf("Subject: two\n\nb\n")));
  EXPECT_EQ(reader.GetSubject(), u"two");
  EXPECT_EQ(reader.GetBody(), u"b\r\n");
  EXPECT_EQ(reader.Properties().GetAttachmentCount(), 0);
  EXPECT_TRUE(reader.Boundaries().empty());
  EXPECT_EQ(reader.Boundary(), "");
}

// Asked to read content that is binary and starts with no header field, the reader
// refuses it with what it looks like instead of making a body of its bytes.
TEST_F(EmlLoadFile, BinaryContentWithoutHeadersIsRefused) {
  const std::pair<std::string, std::string> cases[] = {
      {"%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", "a PDF document, not a mail message"},
      {std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16), "a PNG image, not a mail message"},
      {std::string("\xFF\xFES\0u\0b\0j\0e\0c\0t\0:\0 \0x\0", 22),
       "UTF-16 text: mail in UTF-16 is not read (save it as UTF-8)"},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0", 10),
       "an Outlook message (.msg), not MIME text"},
      {std::string("\x78\x9F\x3E\x22\x01\x00", 6), "a TNEF stream (winmail.dat), not MIME text"},
      {std::string("junk\0junk", 9), "not a mail message"},
      // An empty header block is no header field: the zero byte after it makes it binary.
      {std::string("\na\0b\rc\n", 7), "not a mail message"},
  };
  for (const auto& [bytes, says] : cases) {
    TKXEMLFile reader;
    TMemoryView view(bytes);
    try {
      reader.LoadFromStream(view);
      ADD_FAILURE() << says << ": loaded";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "The content is " + says);
    }
    EXPECT_EQ(reader.Properties().Count(), 0) << says;
    const std::string path = Write("x.eml", bytes);
    try {
      reader.LoadFromFile(path);
      ADD_FAILURE() << says << ": loaded";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "File " + path + " is " + says);
    }
  }
}

// Text is read whatever it is, as it always was: a caller who asks for this reader gets
// the text as a body (with a warning when it has no header block).
TEST(EmlLoad, TextWithoutHeadersIsStillRead) {
  const std::string mailbox =
      "From a@x Mon Jan  1 00:00:00 2024\nA: 1\n\n"
      "From b@x Mon Jan  1 00:00:00 2024\nA: 2\n\nb\n";
  const std::string texts[] = {"Hello world: this is a text.\r\n", "{\"json\": 1}\n", "{\\rtf1 x}",
                               mailbox, std::string("\x78\x9F\x3E\x22 text", 9)};
  for (const std::string& text : texts) {
    TKXEMLFile reader;
    EXPECT_NO_THROW(test::LoadEml(reader, text)) << text;
    EXPECT_GT(reader.Properties().Count(), 0) << text;
  }
  // A NUL byte after a header field is the message's own business.
  TKXEMLFile reader;
  test::LoadEml(reader, std::string("Subject: x\r\n\r\n\0\x01\r\n", 18));
  EXPECT_EQ(reader.GetSubject(), u"x");
}

TEST(EmlLoad, StreamIsReadFromItsPosition) {
  const std::string bytes = "garbage\r\nSubject: s\r\n\r\nbody\r\n";
  TMemoryView view(bytes);
  view.SetPosition(9);
  TEmlReaderInternals reader;
  reader.LoadFromStream(view);
  EXPECT_EQ(reader.GetSubject(), u"s");
  EXPECT_EQ(reader.Lines().size(), 3u);
}

TEST(EmlLoad, LinesStayAfterTheLoad) {
  TEmlReaderInternals reader;
  test::LoadEml(reader, "A: 1\r\n\r\nb\r\n");
  EXPECT_EQ(reader.Lines().ToVector(), (std::vector<std::string>{"A: 1", "", "b"}));
  EXPECT_EQ(reader.About(), "1.40");
}

TEST(EmlLoad, EmptyInput) {
  TEmlReaderInternals reader;
  test::LoadEml(reader, "");
  EXPECT_EQ(reader.Properties().Count(), 0);
  EXPECT_TRUE(reader.Lines().empty());
}

}  // namespace
}  // namespace kx
