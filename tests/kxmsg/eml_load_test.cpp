// Loading .eml files: the file path, repeated loads and the reader's state after a load.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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
