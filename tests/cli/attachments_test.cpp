// lodrix attachments: listing, saving, and names from the message that try to escape.
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "cli_runner.h"
#include "gtest/gtest.h"
#include "nlohmann/json.hpp"
#include "tests/support/tnef_builder.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kAgenda =
    "Quarterly review - agenda\n\n10:00  Welcome and numbers (Alice)\n10:30  Projects: status "
    "and risks (Bob)\n11:15  Budget for the next quarter (Carol)\n12:00  Lunch\n";

std::set<std::string> EntriesOf(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

TEST(AttachmentsTest, ListsEachAttachment) {
  const std::string msg = SamplesDir() + "/quarterly-review.msg";
  const CommandResult run = RunLodrix({"attachments", msg});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The embedded message counts the bytes of the .msg file it is saved as.
  const std::string head = msg +
                           " (msg): 2 attachments\n"
                           "  [0] quarterly-agenda.txt  (data, 158 bytes)\n"
                           "  [1] Re: Room booking for 16 May  (embedded, ";
  const std::string tail = " bytes, file Attachment 2)\n";
  ASSERT_EQ(run.out.rfind(head, 0), 0u) << run.out;
  ASSERT_TRUE(run.out.ends_with(tail)) << run.out;
  const std::string size = run.out.substr(head.size(), run.out.size() - head.size() - tail.size());
  EXPECT_EQ(size.find_first_not_of("0123456789"), std::string::npos) << size;
  EXPECT_GT(std::stoll(size), 512) << size;
}

TEST(AttachmentsTest, SavesWithoutOverwritingUnlessForced) {
  ScratchDir dir;
  const std::string out = dir / "out";
  const std::string eml = SamplesDir() + "/quarterly-review.eml";

  const CommandResult first = RunLodrix({"attachments", eml, "-o", out});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(ReadBytes(out + "/quarterly-agenda.txt"), kAgenda);
  EXPECT_NE(first.out.find("-> " + out + "/quarterly-agenda.txt"), std::string::npos) << first.out;
  const std::set<std::string> after_first = EntriesOf(out);

  // A second run keeps what is there and numbers the new files.
  WriteBytes(out + "/quarterly-agenda.txt", "mine");
  const CommandResult second = RunLodrix({"attachments", eml, "-o", out});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(ReadBytes(out + "/quarterly-agenda.txt"), "mine");
  EXPECT_EQ(ReadBytes(out + "/quarterly-agenda (1).txt"), kAgenda);
  EXPECT_NE(second.out.find("-> " + out + "/quarterly-agenda (1).txt"), std::string::npos);
  EXPECT_EQ(EntriesOf(out).size(), after_first.size() * 2);

  // --force replaces the first name and adds nothing.
  const CommandResult forced = RunLodrix({"attachments", eml, "-o", out, "--force"});
  ASSERT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(ReadBytes(out + "/quarterly-agenda.txt"), kAgenda);
  EXPECT_EQ(EntriesOf(out).size(), after_first.size() * 2);
}

TEST(AttachmentsTest, JsonListsSavedPaths) {
  ScratchDir dir;
  const std::string msg = SamplesDir() + "/quarterly-review.msg";
  const CommandResult run = RunLodrix({"attachments", "--json", msg, "-o", dir.path()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json record = json::parse(run.out);
  EXPECT_EQ(record["file"], msg);
  EXPECT_EQ(record["format"], "msg");
  EXPECT_EQ(record["ok"], true);
  ASSERT_EQ(record["attachments"].size(), 2u);
  EXPECT_EQ(record["attachments"][0]["saved_as"], dir / "quarterly-agenda.txt");
  EXPECT_EQ(record["attachments"][0]["sha256"],
            "9ac4e88466b84d5c9dfd7d2fa78776faf2582c97e933407bc967315ffcce1782");
  // The embedded message is saved as an .msg file named after it.
  EXPECT_EQ(record["attachments"][1]["saved_as"], dir / "Re_ Room booking for 16 May.msg");

  const CommandResult listing = RunLodrix({"attachments", "--json", msg});
  EXPECT_TRUE(json::parse(listing.out)["attachments"][0]["saved_as"].is_null());
}

// Names from the message are untrusted: every file lands directly in the output folder,
// a symbolic link planted there is neither followed nor (without --force) replaced.
TEST(AttachmentsTest, HostileNamesStayInsideTheFolder) {
  ScratchDir dir;
  const std::string out = dir / "out/deep";
  fs::create_directories(out);
  WriteBytes(dir / "victim", "precious");
  fs::create_symlink("../../victim", out + "/passwd");

  const std::u16string names[] = {u"../../x",
                                  u"/etc/passwd",
                                  u"a\u001bb\nc.txt",
                                  u"CON",
                                  u".",
                                  u"..",
                                  u"..\\..\\evil.bat",
                                  u"x"};
  TnefBuilder tnef;
  tnef.Version();
  for (size_t i = 0; i < std::size(names); ++i) {
    TnefPropertyBlock props;
    props.Unicode(0x3707001F, names[i]);
    tnef.SimpleAttachment("title.txt", "data " + std::to_string(i)).AttachmentProps(props);
  }
  WriteBytes(dir / "hostile.dat", tnef.Bytes());

  const CommandResult run = RunLodrix({"attachments", dir / "hostile.dat", "-o", out});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir / "victim"), "precious");
  EXPECT_TRUE(fs::is_symlink(out + "/passwd"));
  EXPECT_EQ(EntriesOf(out),
            (std::set<std::string>{"x", "passwd", "passwd (1)", "abc.txt", "_CON", "attachment-5",
                                   "attachment-6", "evil.bat", "x (1)"}));
  EXPECT_EQ(ReadBytes(out + "/passwd (1)"), "data 1");
  EXPECT_EQ(ReadBytes(out + "/x (1)"), "data 7");
  // Nothing anywhere else: the scratch folder holds the fixture, the victim and out/.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    const std::string path = entry.path().string();
    if (path.rfind(out + "/", 0) == 0) {
      EXPECT_EQ(entry.path().parent_path().string(), out) << path;
      continue;
    }
    EXPECT_TRUE(path == dir / "victim" || path == dir / "hostile.dat" || path == dir / "out" ||
                path == out)
        << path;
  }
  // Each file written is reported, with the line break of its name escaped.
  EXPECT_NE(run.out.find("a\\x1Bb\\nc.txt"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("-> " + out + "/abc.txt"), std::string::npos) << run.out;

  // With --force the link itself is replaced by the file; its target stays untouched.
  const CommandResult forced =
      RunLodrix({"attachments", dir / "hostile.dat", "-o", out, "--force"});
  ASSERT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_FALSE(fs::is_symlink(out + "/passwd"));
  EXPECT_EQ(ReadBytes(out + "/passwd"), "data 1");
  EXPECT_EQ(ReadBytes(dir / "victim"), "precious");
}

TEST(AttachmentsTest, UnusableOutputFolderFails) {
  ScratchDir dir;
  WriteBytes(dir / "file", "x");
  const CommandResult run =
      RunLodrix({"attachments", SamplesDir() + "/quarterly-review.eml", "-o", dir / "file"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err.rfind("lodrix: " + (dir / "file") + ": Cannot create folder", 0), 0u)
      << run.err;
}

}  // namespace
}  // namespace kx::test
