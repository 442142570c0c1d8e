// The five export methods of the list object: they write what the writers write for the
// list they are called on, and the same files as `lodrix convert`.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kxmsg/formats.h"
#include "platform/ansi.h"
#include "tests/server/server_test_util.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// Ties a method name of the list object to the file extension and to the model call that should
// give the same bytes.
struct Export {
  const char* method;
  const char* extension;
  // The same file through the model, for comparison.
  std::function<void(const TMSGProperties&, const std::string&, bool)> direct;
};

// Built once and shared by the tests. The order counts: the dispatch ids are expected to rise by
// one along this list, from 7 for SaveToMsg to 11 for SaveToXML. The EML entry ignores its flag
// because the model's SaveToEML takes none.
const std::vector<Export>& Exports() {
  static const std::vector<Export> exports = {
      {"SaveToMsg", ".msg",
       [](const TMSGProperties& l, const std::string& f, bool all) { l.SaveToMsg(f, all); }},
      {"SaveToEML", ".eml",
       [](const TMSGProperties& l, const std::string& f, bool) { l.SaveToEML(f); }},
      {"SaveToText", ".txt",
       [](const TMSGProperties& l, const std::string& f, bool all) { l.SaveToText(f, all); }},
      {"SaveToHTML", ".html",
       [](const TMSGProperties& l, const std::string& f, bool all) { l.SaveToHTML(f, all); }},
      {"SaveToXML", ".xml",
       [](const TMSGProperties& l, const std::string& f, bool all) { l.SaveToXML(f, all); }},
  };
  return exports;
}

// Calls through late binding by name, with the arguments in the order file, then flag. A failure
// comes out as an exception, which the test of an uncreatable file relies on.
void Save(const AutoObject& list, const char* method, const std::string& file, bool all) {
  list.Call(method, {OleVariant(WidenAnsi(file)), OleVariant::FromBool(all)});
}

// Gives each test its own sample file, a reader that has loaded it and the root list of that
// reader.
class ExportMethods : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "sample.msg";
    WriteBytes(path_, SampleMsgBytes());
    reader_ = LoadReader(path_);
    root_ = reader_.GetObject("Properties");
  }

  // Declared first and so destroyed last, after the reader and the list that came from a file
  // inside it.
  ScratchDir dir_;
  std::string path_;
  AutoObject reader_;
  AutoObject root_;
};

TEST_F(ExportMethods, EachMethodWritesWhatItsWriterWritesForBothFlags) {
  int32_t dispid = 7;
  for (const Export& e : Exports()) EXPECT_EQ(root_.DispIdOf(e.method), dispid++);
  // A second, separate load of the same file, so the expected output does not pass through the
  // reader object under test.
  const auto direct = LoadMessageFile(path_, kx::MessageFormat::kMsg);
  for (const Export& e : Exports()) {
    for (bool all : {false, true}) {
      // Both flag values write to the same two names, so the second round also has to replace what
      // the first one left.
      const std::string ours = dir_ / (std::string("ours") + e.extension);
      const std::string model = dir_ / (std::string("model") + e.extension);
      Save(root_, e.method, ours, all);
      e.direct(direct->Properties(), model, all);
      EXPECT_EQ(ReadBytes(ours), ReadBytes(model)) << e.method << " all=" << all;
    }
  }
}

TEST_F(ExportMethods, FlagSelectsTheReportAndTheReducedMessageButNotTheEml) {
  const auto bytes = [&](const char* method, bool all) {
    const std::string file = dir_ / "out";
    Save(root_, method, file, all);
    return ReadBytes(file);
  };
  // Without the flag the reports give the well-known fields only.
  for (const char* report : {"SaveToText", "SaveToHTML", "SaveToXML"}) {
    const std::string fields = bytes(report, false);
    const std::string everything = bytes(report, true);
    EXPECT_LT(fields.size(), everything.size()) << report;
    // 3707 is the identifier of the property that holds the attachment's file name. It sits in a
    // child list, so finding it shows that the full report goes down into attachments.
    EXPECT_EQ(fields.find("3707"), std::string::npos) << report;
    EXPECT_NE(everything.find("3707"), std::string::npos) << report;
  }
  // The flag is accepted for EML too, but must not change a byte.
  EXPECT_EQ(bytes("SaveToEML", false), bytes("SaveToEML", true));
  const std::string reduced = bytes("SaveToMsg", false);
  EXPECT_NE(reduced, bytes("SaveToMsg", true));
  const std::string reduced_file = dir_ / "reduced.msg";
  WriteBytes(reduced_file, reduced);
  // The reduced message has to stay loadable and keep its subject; being different from the full
  // one is not enough.
  EXPECT_EQ(LoadMessageFile(reduced_file)->GetSubject(), kSampleSubject);
}

TEST_F(ExportMethods, SubListOfAnEmbeddedMessageWritesThatMessage) {
  // The way to the embedded message runs from the container of attachment 1 through its child list
  // to the object node 0x3701000D, whose own child list is the inner message.
  AutoObject attachment = root_.GetObject("Attachments", {OleVariant(1)});
  AutoObject object = FindTag(attachment.GetObject("SubProperties"), 0x3701000D);
  ASSERT_TRUE(object);
  AutoObject inner = object.GetObject("SubProperties");
  ASSERT_TRUE(inner);
  const std::string html = dir_ / "inner.html";
  Save(inner, "SaveToHTML", html, false);
  const std::string text = ReadBytes(html);
  EXPECT_NE(text.find("Inner note"), std::string::npos);
  // The outer message's text must be missing, which shows that the writer starts at the list it is
  // called on and not at the root.
  EXPECT_EQ(text.find("Quarterly review"), std::string::npos);
  const std::string msg = dir_ / "inner.msg";
  Save(inner, "SaveToMsg", msg, true);
  EXPECT_EQ(LoadMessageFile(msg)->GetSubject(), u"Inner note");
}

TEST_F(ExportMethods, FileThatCannotBeCreatedFails) {
  // The parent folder does not exist, so none of the writers can create the file.
  const std::string unwritable = dir_ / "no-such-folder/out";
  for (const Export& e : Exports()) {
    const ole::EDispatchError failure = FailureOf([&] { Save(root_, e.method, unwritable, true); });
    // The error has to name the file and, as its source, the list object's program id, so that a
    // script can tell what failed and where.
    EXPECT_NE(Utf8(failure.Description()).find(unwritable), std::string::npos) << e.method;
    EXPECT_EQ(Utf8(failure.Source()), lodrix::kProgIdVandrellMessageProperties) << e.method;
  }
}

TEST_F(ExportMethods, NonAsciiFileNamesAreWritten) {
  // The name mixes an umlaut, a dash and Chinese characters, which no single-byte code page holds
  // together, so a narrowing step on the way would lose some of them.
  const std::u16string name = WidenAnsi(dir_.path()) + u"/\u00C4rger \u2013 \u5831\u544A.eml";
  root_.Call("SaveToEML", {OleVariant(name), OleVariant::FromBool(false)});
  EXPECT_TRUE(fs::exists(fs::u8path(Utf16ToUtf8(name))));
}

// --- The same files as the command ------------------------------------------------------

struct ConvertCase {
  const char* method;
  const char* to;
  bool all;
  std::vector<std::string> flags;
};

// `all` and `flags` must ask for the same thing in each row. The defaults differ: a .msg is
// written in full unless --reduced is given, while the reports hold the well-known fields unless
// --all-properties is given.
const ConvertCase kConvertCases[] = {
    {"SaveToMsg", "msg", true, {}},
    {"SaveToMsg", "msg", false, {"--reduced"}},
    {"SaveToEML", "eml", false, {}},
    {"SaveToText", "txt", false, {}},
    {"SaveToText", "txt", true, {"--all-properties"}},
    {"SaveToHTML", "html", false, {}},
    {"SaveToHTML", "html", true, {"--all-properties"}},
    {"SaveToXML", "xml", false, {}},
    {"SaveToXML", "xml", true, {"--all-properties"}},
};

// Converts `input` with the command and through a reader of `format`, file by file.
void ExpectSameAsConvert(const std::string& input, int32_t format) {
  ScratchDir dir;
  AutoObject root = LoadReader(input, format).GetObject("Properties");
  ASSERT_TRUE(root);
  // The command names its output after the input, so quarterly-review.msg converted to html is
  // looked for as quarterly-review.html in the output folder.
  const std::string stem = fs::path(input).stem().string();
  for (const ConvertCase& c : kConvertCases) {
    // The folder name includes the flag, as in "msg-all" and "msg-fields", so the two runs for one
    // format do not share an output file.
    const std::string out = dir / (std::string(c.to) + (c.all ? "-all" : "-fields"));
    std::vector<std::string> args = {"convert", "--to", c.to, "-o", out};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.push_back(input);
    const CommandResult run = RunLodrix(args);
    // A fatal failure leaves this helper but not the test that called it, so the next input is
    // still compared.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string ours = dir / (std::string("ours.") + c.to);
    Save(root, c.method, ours, c.all);
    EXPECT_EQ(ReadBytes(ours), ReadBytes(out + "/" + stem + "." + c.to))
        << input << ": " << c.method << " all=" << c.all;
  }
}

TEST(ExportsAgreeWithConvert, Samples) {
  ExpectSameAsConvert(SamplesDir() + "/quarterly-review.msg", lodrix::mfMSG);
  ExpectSameAsConvert(SamplesDir() + "/quarterly-review.eml", lodrix::mfEML);
  ExpectSameAsConvert(SamplesDir() + "/winmail.dat", lodrix::mfTNEF);
}

TEST(ExportsAgreeWithConvert, CorpusFiles) {
  const fs::path corpus = LODRIX_CORPUS_DIR;
  if (!fs::is_directory(corpus / "msg")) GTEST_SKIP() << "no corpus at " << corpus;
  // A few of each format, the first by name, so that the run is the same everywhere.
  for (const char* folder : {"msg", "tnef", "eml"}) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus / folder)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Directory iteration has no fixed order, so the files are sorted before the list is cut.
    std::sort(files.begin(), files.end());
    // The minimum keeps resize from growing a short list: with two files it stays at two instead
    // of gaining an empty path.
    files.resize(std::min<size_t>(files.size(), 3));
    for (const fs::path& file : files) ExpectSameAsConvert(file.string(), FormatOf(file.string()));
  }
}

}  // namespace
}  // namespace kx::test
