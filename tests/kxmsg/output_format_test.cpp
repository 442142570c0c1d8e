// The output-format registry: every format registered once and found by its name, Write
// giving the bytes of the older members for each format and option, and WriteFile's file
// appearing whole or not at all when a writer fails part way.
#include "kxmsg/output_format.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kxmsg/message.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "tests/support/tree_builder.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using test::TreeBuilder;

// A message with every part a writer meets: fields, a recipient, a date, two bodies, a data
// attachment large enough that each format writes well past a few kilobytes (the reports
// list its bytes with every property), and an embedded message.
void BuildMessage(TMSGProperties& root) {
  // One tree serves both the equality test and the disk-full cases, so a change here has to suit
  // both: each writer must accept it, and it must stay large enough for the size check in the
  // failure test.
  TreeBuilder builder(root);
  builder.Text(0x0037001F, u"Quarterly figures \u2013 draft")
      .Text(0x0042001F, u"Ann Lee")
      .Text(0x0C1F001F, u"ann@example.com")
      .Date(0x00390040, EncodeDateTime({2026, 12, 4, 9, 5, 3, 0}))
      .Text(0x1000001F, u"Line one\r\nLine two")
      .Text(0x1013001F, u"<html><body><p>Line one</p></body></html>");
  builder.Recipient(u"Bob", u"bob@example.org");
  std::string data(200000, '\0');
  // The i / 251 term shifts the pattern so that it does not repeat every 256 bytes: offset 0 holds
  // 0, offset 256 holds (1792 + 1) mod 256 = 1. With i * 7 alone a block repeated or written in
  // the wrong place could compare equal.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  builder.Attachment(u"figures.bin", data);
  builder.EmbeddedMessage().Text(0x0037001F, u"Inner note").Text(0x1000001F, u"Inner body");
}

// Collects a whole output in memory, giving the reference bytes that the stream members and the
// files are compared with.
std::string Written(const TMSGProperties& tree, OutputFormat format, const WriteOptions& options) {
  TMemoryStream out;
  Write(tree, format, out, options);
  return out.TakeBytes();
}

TEST(OutputFormatRegistry, EveryFormatIsRegisteredOnceAndFoundByItsName) {
  // The views point at the text of the registry entries, so the sets rely on those entries
  // outliving the loop.
  std::set<std::string_view> names;
  std::set<std::string_view> extensions;
  size_t index = 0;
  for (const OutputFormatInfo& info : OutputFormats()) {
    SCOPED_TRACE(std::string(info.name));
    // Entries must have the values 0, 1, 2 and so on without a gap. A format added in the middle
    // of the enum but at the end of the table fails here.
    EXPECT_EQ(static_cast<size_t>(info.format), index++) << "in the order of OutputFormat";
    // Comparing addresses shows that the lookup hands out the registry's own entry, not an equal
    // copy.
    EXPECT_EQ(&OutputFormatInfoOf(info.format), &info);
    EXPECT_EQ(ParseOutputFormat(info.name), info.format);
    EXPECT_TRUE(names.insert(info.name).second) << "name taken twice";
    EXPECT_TRUE(extensions.insert(info.extension).second) << "extension taken twice";
    // Fatal, because front() on the next line needs a character to read. Two is the least that
    // holds a dot and one letter.
    ASSERT_GE(info.extension.size(), 2u);
    EXPECT_EQ(info.extension.front(), '.');
    EXPECT_EQ(info.extension.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ/ "), std::string::npos);
    EXPECT_NE(info.media_type.find('/'), std::string::npos);
    EXPECT_FALSE(info.description.empty());
    EXPECT_EQ(info.description.find('\n'), std::string::npos) << "one line";
    EXPECT_NE(info.write, nullptr);
  }
  // The names scripts and the command's users type.
  const std::pair<const char*, OutputFormat> documented[] = {{"msg", OutputFormat::kMsg},
                                                             {"eml", OutputFormat::kEml},
                                                             {"txt", OutputFormat::kText},
                                                             {"html", OutputFormat::kHtml},
                                                             {"xml", OutputFormat::kXml}};
  // The loop above only shows that the table agrees with itself; a renamed format would still pass
  // it. These literal pairs hold the names still, so a rename that would break callers fails here.
  for (const auto& [name, format] : documented) EXPECT_EQ(ParseOutputFormat(name), format);
}

TEST(OutputFormatRegistry, OtherNamesAndValuesAreNoFormat) {
  // Matching is exact: other case, a leading dot, a trailing space, a longer word and a mere
  // prefix such as "ms" are all refused, with nullopt instead of an exception.
  for (const std::string_view name : {"", "MSG", "Eml", ".msg", "msg ", "text", "pdf", "ms"}) {
    EXPECT_EQ(ParseOutputFormat(name), std::nullopt) << name;
  }
  // An out-of-range value, unlike an unknown name, raises, and it does so in the lookup, in Write
  // and in WriteFile alike.
  const auto unknown = static_cast<OutputFormat>(99);
  EXPECT_THROW(OutputFormatInfoOf(unknown), Exception);
  TKXMessage message;
  TMemoryStream out;
  EXPECT_THROW(Write(message.Properties(), unknown, out), Exception);
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("lodrix_unknown_" + std::to_string(getpid()));
  fs::create_directories(dir);
  EXPECT_THROW(WriteFile(message.Properties(), unknown, (dir / "a").string()), Exception);
  // The format has to be refused before anything is created; even a temporary file left in the
  // directory would show up here.
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir);
}

// --- The older members are the registry's formats ----------------------------------------

class OutputFormatFileTest : public ::testing::Test {
 protected:
  // Process id and test name keep tests that run at the same time out of each other's directory. A
  // process id can come round again, so leftovers are removed before the directory is made.
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("lodrix_output_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    BuildMessage(message_.Properties());
  }
  void TearDown() override { fs::remove_all(dir_); }

  const TMSGProperties& Tree() const { return message_.Properties(); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Names only, one level deep. The set makes comparisons independent of the order the file system
  // lists them in, and a forgotten temporary file appears as an extra name.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  fs::path dir_;
  TKXMessage message_;
};

// Ties one format and option set of the registry to the two older calls, to a stream and to a
// named file, that must give the same bytes.
struct LegacyCase {
  const char* label;
  OutputFormat format;
  WriteOptions options;
  std::function<void(const TMSGProperties&, TStream&)> stream_member;
  std::function<void(const TMSGProperties&, const std::string&)> file_member;
};

const std::vector<LegacyCase>& LegacyCases() {
  using L = const TMSGProperties&;
  using F = const std::string&;
  // Options left out keep their defaults. The flag of the .msg members runs opposite to the
  // option: true means full, so it pairs with reduced being unset, and false pairs with reduced =
  // true. For the reports the flag and all_properties agree.
  static const std::vector<LegacyCase> cases = {
      {"msg full",
       OutputFormat::kMsg,
       {},
       [](L l, TStream& s) { l.SaveToMsgStream(s, true); },
       [](L l, F f) { l.SaveToMsg(f, true); }},
      {"msg reduced",
       OutputFormat::kMsg,
       {.reduced = true},
       [](L l, TStream& s) { l.SaveToMsgStream(s, false); },
       [](L l, F f) { l.SaveToMsg(f, false); }},
      {"eml",
       OutputFormat::kEml,
       {},
       [](L l, TStream& s) { l.WriteEML(&s); },
       [](L l, F f) { l.SaveToEML(f); }},
      {"txt",
       OutputFormat::kText,
       {},
       [](L l, TStream& s) { l.WriteText(&s, false); },
       [](L l, F f) { l.SaveToText(f, false); }},
      {"txt all",
       OutputFormat::kText,
       {.all_properties = true},
       [](L l, TStream& s) { l.WriteText(&s, true); },
       [](L l, F f) { l.SaveToText(f, true); }},
      {"html",
       OutputFormat::kHtml,
       {},
       [](L l, TStream& s) { l.WriteHTML(&s, false); },
       [](L l, F f) { l.SaveToHTML(f, false); }},
      {"html all",
       OutputFormat::kHtml,
       {.all_properties = true},
       [](L l, TStream& s) { l.WriteHTML(&s, true); },
       [](L l, F f) { l.SaveToHTML(f, true); }},
      {"xml",
       OutputFormat::kXml,
       {},
       [](L l, TStream& s) { l.WriteXML(&s, false); },
       [](L l, F f) { l.SaveToXML(f, false); }},
      {"xml all",
       OutputFormat::kXml,
       {.all_properties = true},
       [](L l, TStream& s) { l.WriteXML(&s, true); },
       [](L l, F f) { l.SaveToXML(f, true); }},
  };
  return cases;
}

TEST_F(OutputFormatFileTest, WriteGivesWhatTheOlderMembersGive) {
  std::set<OutputFormat> covered;
  for (const LegacyCase& c : LegacyCases()) {
    SCOPED_TRACE(c.label);
    covered.insert(c.format);
    const std::string written = Written(Tree(), c.format, c.options);
    // Guards the comparisons below: two outputs that were both empty would be equal and prove
    // nothing.
    EXPECT_GT(written.size(), 200u);
    TMemoryStream member;
    c.stream_member(Tree(), member);
    EXPECT_EQ(member.Bytes(), written);
    // Both file names are reused by each case, so a file must be replaced completely. A shorter
    // output written over a longer one would otherwise keep the old tail and differ.
    c.file_member(Tree(), Path("member"));
    EXPECT_EQ(ReadWholeFile(Path("member")), written);
    WriteFile(Tree(), c.format, Path("registry"), c.options);
    EXPECT_EQ(ReadWholeFile(Path("registry")), written);
  }
  // A set, so the nine cases count as five formats; dropping the only case of a format makes this
  // fail.
  EXPECT_EQ(covered.size(), 5u) << "a case for each format the members write";
  // Checked once after all the writes: just the two target names may remain, with no temporary
  // file beside them.
  EXPECT_EQ(Entries(), (std::set<std::string>{"member", "registry"}));
}

// The members that take a stream raise the library's message for a missing one.
TEST_F(OutputFormatFileTest, MissingStreamRaisesAsBefore) {
  const std::vector<std::function<void()>> calls = {
      [&] { Tree().WriteEML(nullptr); }, [&] { Tree().WriteText(nullptr, true); },
      [&] { Tree().WriteHTML(nullptr, false); }, [&] { Tree().WriteXML(nullptr, true); }};
  for (const auto& call : calls) {
    try {
      call();
      // Reached only when the call returns. The failure is recorded and the loop goes on, so one
      // run reports each member that accepts a null stream.
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Stream is not defined");
    }
  }
}

// --- WriteFile: whole or not at all -------------------------------------------------------

// The file size limit of the process, lowered for a while: writes past it fail as on a
// full disk (EFBIG, the signal it would send ignored).
class FileSizeLimit {
 public:
  // The signal is ignored before the limit drops, since its default action ends the process. Only
  // the soft limit changes: the hard one stays, because an unprivileged process could not raise it
  // again. The limit covers the whole process, so keep the object's life short.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_signal_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undoes the constructor in reverse: the limit goes up first, so no write can meet the low limit
  // with the old signal action back in place.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_signal_);
  }
  // A copy would restore the limit a second time, perhaps while another object still needs it
  // lowered.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  sighandler_t old_signal_ = SIG_DFL;
};

// 65536 bytes. The 200000-byte attachment in BuildMessage is what takes the outputs past twice
// this figure, so change the two together.
constexpr rlim_t kDiskRoom = 64 * 1024;

enum class Fault {
  kDiskFull,      // the file system takes no more after kDiskRoom bytes
  kWriterRaises,  // the writer raises after it has written part of the file
};

struct FaultCase {
  OutputFormat format;
  WriteOptions options;
  Fault fault;
};

// The reports need all_properties in the disk-full cases, because only then do they list the
// attachment's bytes and outgrow the limit. The raising cases use the text report, whose lines
// before the bad date are already written when it fails.
const FaultCase kFaultCases[] = {
    {OutputFormat::kMsg, {}, Fault::kDiskFull},
    {OutputFormat::kEml, {}, Fault::kDiskFull},
    {OutputFormat::kText, {.all_properties = true}, Fault::kDiskFull},
    {OutputFormat::kHtml, {.all_properties = true}, Fault::kDiskFull},
    {OutputFormat::kXml, {.all_properties = true}, Fault::kDiskFull},
    {OutputFormat::kText, {}, Fault::kWriterRaises},
    {OutputFormat::kText, {.all_properties = true}, Fault::kWriterRaises},
};

TEST_F(OutputFormatFileTest, FailurePartWayLeavesNoFileAndTheOldOneIntact) {
  // A date the text report reaches after its first lines, which no date can be read from.
  TKXMessage broken;
  // The name gives the report something to write before it comes to the date; without it the
  // failure might come with no bytes written.
  TreeBuilder(broken.Properties()).Text(0x0042001F, u"Ann").Text(0x00390040, u"not a date");

  for (const FaultCase& c : kFaultCases) {
    const std::string label = std::string(OutputFormatInfoOf(c.format).name) +
                              (c.fault == Fault::kDiskFull ? " disk full" : " writer raises");
    SCOPED_TRACE(label);
    const TMSGProperties& tree = c.fault == Fault::kDiskFull ? Tree() : broken.Properties();
    // Part way: the writer has bytes for the file when it fails.
    TMemoryStream part;
    if (c.fault == Fault::kDiskFull) {
      Write(tree, c.format, part, c.options);
      // Over 131072 bytes, so a file stopped at 65536 holds less than half of the output and the
      // failure truly falls in the middle. The write goes to memory, where the file size limit
      // plays no part.
      ASSERT_GT(part.Size(), static_cast<int64_t>(2 * kDiskRoom));
    } else {
      EXPECT_THROW(Write(tree, c.format, part, c.options), Exception);
      ASSERT_GT(part.Size(), 0);
    }

    for (const bool old_file : {false, true}) {
      const std::string target = Path("out");
      // Starts each pass from an empty directory, so Entries() shows only what this one WriteFile
      // call left.
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      // The temporary stream is destroyed at the end of the statement, which closes the file
      // before WriteFile has to deal with it.
      if (old_file) TFileStream(target, FileMode::kCreate).WriteBytes("old bytes");
      {
        // The limit lives only in this inner block and is lifted before the checks and the next
        // pass. The optional leaves it off for the raising cases, so those can fail only through
        // the writer.
        std::optional<FileSizeLimit> limit;
        if (c.fault == Fault::kDiskFull) limit.emplace(kDiskRoom);
        EXPECT_THROW(WriteFile(tree, c.format, target, c.options), Exception) << old_file;
      }
      if (old_file) {
        EXPECT_EQ(ReadWholeFile(target), "old bytes");
        EXPECT_EQ(Entries(), std::set<std::string>{"out"});
      } else {
        EXPECT_TRUE(Entries().empty());
      }
    }
  }
}

TEST_F(OutputFormatFileTest, FileThatCannotBeMadeRaisesAndLeavesNothing) {
  fs::create_directory(dir_ / "folder");
  for (const OutputFormatInfo& info : OutputFormats()) {
    // Two ways to fail at creation: a parent directory that does not exist, which must not be made
    // on the way, and a target name already taken by a directory.
    EXPECT_THROW(WriteFile(Tree(), info.format, Path("missing/out")), EFCreateError) << info.name;
    EXPECT_THROW(WriteFile(Tree(), info.format, Path("folder")), EFCreateError) << info.name;
  }
  EXPECT_EQ(Entries(), std::set<std::string>{"folder"});
  // Entries() does not look into subdirectories, so the folder is checked separately for a file
  // left inside it.
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
}

}  // namespace
}  // namespace kx
