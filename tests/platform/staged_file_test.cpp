// Staged files: the target appears whole when the file is committed and stays as it was
// otherwise; what is at the target's name (a file, a link, a pipe, a folder) is treated as
// opening that name would treat it. And the renames the command places its files with.
#include "platform/staged_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/exception.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

class StagedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("lodrix_staged_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static void Put(const std::string& path, const std::string& bytes) {
    TFileStream(path, FileMode::kCreate).WriteBytes(bytes);
  }
  // The folder's entries, hidden ones (a forgotten temporary file) included.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  static mode_t Mode(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  fs::path dir_;
};

TEST_F(StagedFileTest, NothingReachesTheTargetBeforeCommit) {
  const std::string target = Path("a.txt");
  {
    TStagedFile file(target);
    file.WriteBytes("new bytes");
    EXPECT_NE(file.StagingPath(), target);
    EXPECT_EQ(fs::path(file.StagingPath()).parent_path(), dir_);
    EXPECT_FALSE(fs::exists(target));
  }
  // Given up without Commit: no target, no temporary file.
  EXPECT_TRUE(Entries().empty());

  Put(target, "old bytes");
  {
    TStagedFile file(target);
    file.WriteBytes("new bytes");
  }
  EXPECT_EQ(ReadWholeFile(target), "old bytes");
  EXPECT_EQ(Entries(), std::set<std::string>{"a.txt"});
}

TEST_F(StagedFileTest, CommitReplacesTheFileKeepingItsPermissions) {
  const std::string target = Path("a.txt");
  Put(target, std::string(5000, 'x'));
  ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
  TStagedFile file(target);
  // A writer may go back over what it wrote.
  file.WriteBytes("abcdef");
  file.SetPosition(2);
  file.WriteBytes("XY");
  EXPECT_EQ(file.Size(), 6);
  file.Commit();
  EXPECT_EQ(ReadWholeFile(target), "abXYef");
  EXPECT_EQ(Mode(target), 0604u);
  EXPECT_EQ(Entries(), std::set<std::string>{"a.txt"});
}

TEST_F(StagedFileTest, SymbolicLinkIsFollowedAndStays) {
  fs::create_directory(dir_ / "real");
  const std::string real = Path("real/a.txt");
  Put(real, "old");
  fs::create_symlink("real/a.txt", dir_ / "link.txt");
  fs::create_symlink("link.txt", dir_ / "link2.txt");  // a chain of links
  TStagedFile file(Path("link2.txt"));
  file.WriteBytes("new");
  file.Commit();
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link2.txt"));
  EXPECT_EQ(ReadWholeFile(real), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 1);

  // A link to nothing yet: the file it names is made.
  fs::create_symlink("real/b.txt", dir_ / "dangling.txt");
  TStagedFile dangling(Path("dangling.txt"));
  dangling.WriteBytes("made");
  dangling.Commit();
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.txt"));
  EXPECT_EQ(ReadWholeFile(Path("real/b.txt")), "made");
}

TEST_F(StagedFileTest, LinksThatLoopCannotBeWritten) {
  fs::create_symlink("b", dir_ / "a");
  fs::create_symlink("a", dir_ / "b");
  EXPECT_THROW(TStagedFile(Path("a")), EFCreateError);
  EXPECT_EQ(Entries(), (std::set<std::string>{"a", "b"}));
}

// A pipe (like a device) cannot be replaced by a rename: it is written directly and stays.
TEST_F(StagedFileTest, PipeIsWrittenDirectly) {
  const std::string pipe = Path("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    TStagedFile file(pipe);
    EXPECT_EQ(file.StagingPath(), pipe);
    file.WriteBytes("through the pipe");
    file.Commit();
  }
  char buffer[64] = {};
  const ssize_t got = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0), "through the pipe");
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(Entries(), std::set<std::string>{"pipe"});
}

TEST_F(StagedFileTest, NoFileWhereNoneCanBeMade) {
  fs::create_directory(dir_ / "folder");
  fs::create_symlink("folder", dir_ / "link-to-folder");
  for (const std::string name : {"folder", "link-to-folder", "missing/a.txt"}) {
    try {
      TStagedFile file(Path(name));
      ADD_FAILURE() << name << ": no exception";
    } catch (const EFCreateError& e) {
      // The message names the target as it was given.
      EXPECT_NE(e.Message().find(Path(name)), std::string::npos) << e.Message();
    }
  }
  EXPECT_EQ(Entries(), (std::set<std::string>{"folder", "link-to-folder"}));
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
}

// The renames of the command: without replace nothing at the target is touched; with it
// a file or a link is replaced itself, a folder never.
TEST_F(StagedFileTest, MoveIntoPlaceReplacesOnlyWhenAsked) {
  struct Case {
    const char* what;  // what is at the target
    bool replace;
    bool moved;
  };
  const Case cases[] = {
      {"nothing", false, true}, {"file", false, false},  {"link", false, false},
      {"folder", false, false}, {"nothing", true, true}, {"file", true, true},
      {"link", true, true},     {"folder", true, false},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string from = Path("from");
    const std::string target = Path("target");
    Put(from, "new");
    Put(Path("elsewhere"), "linked");
    const std::string what = c.what;
    if (what == "file") Put(target, "old");
    if (what == "link") fs::create_symlink("elsewhere", target);
    if (what == "folder") fs::create_directory(target);
    const std::string label = what + (c.replace ? " replace" : " keep");
    EXPECT_EQ(MoveIntoPlace(from, target, c.replace), c.moved) << label;
    EXPECT_EQ(fs::exists(from), !c.moved) << label;
    // A link's own target is never written.
    EXPECT_EQ(ReadWholeFile(Path("elsewhere")), "linked") << label;
    if (c.moved) {
      EXPECT_FALSE(fs::is_symlink(target)) << label;
      EXPECT_EQ(ReadWholeFile(target), "new") << label;
    } else if (what == "file") {
      EXPECT_EQ(ReadWholeFile(target), "old") << label;
    }
  }
  EXPECT_THROW(MoveIntoPlace(Path("no-such-file"), Path("x"), false), Exception);
}

}  // namespace
}  // namespace kx
