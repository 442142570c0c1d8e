// Real .msg files written by other programs: every one loads, and what the root list holds
// agrees with an independent reader of the container (python3-olefile, run as a black box
// by msg_oracle.py). A few files are also checked against values read off them by hand.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kxmsg/kxmsg.h"
#include "platform/cfb/cfb.h"
#include "platform/exception.h"
#include "tests/support/corpus_files.h"
#include "tests/support/le_bytes.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using test::FilesIn;
using test::Utf16Bytes;

// Two folders because two promises are tested: each file under msg must load, while a file under
// broken/msg may throw as long as the error carries a message.
const std::string kMsgDir = std::string(LODRIX_CORPUS_DIR) + "/msg";
const std::string kBrokenDir = std::string(LODRIX_CORPUS_DIR) + "/broken/msg";

// One row of the script's output as RunOracle parses it. Only a row whose status is "ok" is
// compared; the defaults describe a message without attachments, recipients or subject.
struct OracleLine {
  std::string status;
  // Compared as a whole vector, so repeated tags count: a root with two attachments must show
  // 0x37000000 twice. RunOracle keeps the script's order and does not sort.
  std::vector<uint32_t> root_tags;  // sorted
  int attachments = 0;
  int recipients = 0;
  uint32_t subject_tag = 0;  // 0: none
  std::string subject;       // raw stream bytes
};

// Empty parts between separators are kept, but one after the last separator is not: "a\t\tb" gives
// three parts and "a\t" only one. RunOracle's column count therefore depends on the last column
// never being empty, which is why "-" can stand for no data.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Turns "4869" into the two bytes of "Hi". A lone "-" means no bytes, an odd last digit is
// ignored, and a pair that does not start with a hex digit makes std::stoi throw.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  if (hex == "-") return bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Runs the oracle over a folder. Returns false when it cannot run (no python3, no
// olefile), in which case the comparison is skipped.
bool RunOracle(const std::string& dir, std::map<std::string, OracleLine>& lines) {
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  // The quotes keep blanks in the paths from splitting them. Error output is dropped because the
  // exit status alone decides whether the comparison runs.
  const std::string command =
      python + " '" + LODRIX_SOURCE_DIR + "/tests/corpus/msg_oracle.py' '" + dir + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string output;
  char buffer[65536];
  // The output is read to its end before pclose, so the script can't stall on a full pipe or be
  // cut off while it writes.
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  const int status = pclose(pipe);
  // A shell that finds no python3 exits with 127, and a failed import ends Python with a nonzero
  // status. Either way the rows already read are discarded, so a partial run is never compared.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;

  for (const std::string& row : Split(output, '\n')) {
    const std::vector<std::string> f = Split(row, '\t');
    // The columns are file name, status, root tags, attachment count, recipient count, subject tag
    // and subject in hex. A row of another shape is passed over, and its file is then loaded but
    // not compared.
    if (f.size() != 7) continue;
    OracleLine line;
    line.status = f[1];
    if (f[2] != "-" && !f[2].empty()) {
      for (const std::string& tag : Split(f[2], ',')) {
        line.root_tags.push_back(static_cast<uint32_t>(std::stoul(tag, nullptr, 16)));
      }
    }
    line.attachments = std::stoi(f[3]);
    line.recipients = std::stoi(f[4]);
    line.subject_tag = f[5] == "-" ? 0 : static_cast<uint32_t>(std::stoul(f[5], nullptr, 16));
    line.subject = FromHex(f[6]);
    lines[f[0]] = std::move(line);
  }
  // A clean exit without one usable row counts as not having run, so the caller skips the
  // comparison.
  return !lines.empty();
}

// The subject as the root holds it: the first non-empty of the Unicode subject, the 8-bit
// subject and the 8-bit conversation topic, as its raw bytes.
std::pair<uint32_t, std::string> RootSubject(const TMSGProperties& root) {
  // The order is the precedence. A property that is present but empty does not end the search:
  // with an empty 0x0037001F and a filled 0x0037001E, the 8-bit subject is returned.
  for (uint32_t tag : {0x0037001Fu, 0x0037001Eu, 0x0070001Eu}) {
    const TMSGProperty* node = root.FindProperty(tag, false, false);
    if (node == nullptr || root.GetPropertyAsString(tag, false, false).empty()) continue;
    const Variant& value = node->Value();
    // Text goes back to its UTF-16 bytes because the oracle reports the stream undecoded; "Hi"
    // becomes 48 00 69 00. An 8-bit value is returned as stored, so no code page affects the
    // comparison.
    return {tag, value.Kind() == VarKind::kText ? Utf16Bytes(value.Text()) : value.Bytes()};
  }
  // Tag 0 with no bytes is also what RunOracle makes of "-" in both subject columns, so two
  // messages without a subject compare equal.
  return {0, std::string()};
}

// Load errors pass to the caller. The caller must hold the returned reader for as long as it uses
// the property list or nodes taken from it.
std::unique_ptr<TKXMSGFile> LoadFile(const fs::path& path) {
  auto reader = std::make_unique<TKXMSGFile>();
  reader->LoadFromFile(path.string());
  return reader;
}

const TMSGProperty* Child(const TMSGProperties& list, uint32_t tag) {
  return list.FindProperty(tag, false, false);
}

TEST(MsgCorpus, EveryFileLoadsAndItsRootAgreesWithTheOracle) {
  if (!fs::is_directory(kMsgDir)) GTEST_SKIP() << "no corpus at " << kMsgDir;
  std::map<std::string, OracleLine> oracle;
  // One run covers the whole folder. Without it the loop still checks that each file loads and has
  // a nonempty root.
  const bool have_oracle = RunOracle(kMsgDir, oracle);

  int loaded = 0, compared = 0;
  for (const fs::path& path : FilesIn(kMsgDir)) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    std::unique_ptr<TKXMSGFile> reader;
    try {
      reader = LoadFile(path);
    } catch (const Exception& e) {
      ADD_FAILURE() << "load failed: " << e.what();
      continue;
    }
    ++loaded;
    const TMSGProperties& root = reader->Properties();
    EXPECT_GT(root.Count(), 0);

    if (!have_oracle) continue;
    auto it = oracle.find(name);
    if (it == oracle.end() || it->second.status != "ok") {
      // The oracle could not read this file; there is nothing to compare against.
      continue;
    }
    const OracleLine& expected = it->second;
    ++compared;

    // The reader's list order is not under test, so the tags are sorted before they meet the
    // oracle's sorted list.
    std::vector<uint32_t> tags;
    int attachments = 0, recipients = 0;
    for (const auto& node : root) {
      tags.push_back(node->TagID());
      attachments += node->TagID() == 0x37000000;
      recipients += node->TagID() == 0x0C000000;
    }
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, expected.root_tags);
    EXPECT_EQ(attachments, expected.attachments);
    EXPECT_EQ(recipients, expected.recipients);

    const auto [subject_tag, subject] = RootSubject(root);
    EXPECT_EQ(subject_tag, expected.subject_tag);
    // An odd last byte of a Unicode stream is not part of the text.
    std::string expected_subject = expected.subject;
    if (expected.subject_tag == 0x0037001F) expected_subject.resize(expected_subject.size() & ~1u);
    EXPECT_EQ(subject, expected_subject);
  }
  // Files that threw were reported above and are missing from this count.
  EXPECT_EQ(loaded, static_cast<int>(FilesIn(kMsgDir).size()));
  // The skip comes after the load checks, so a machine without the oracle still runs them, and a
  // failure recorded there still fails the test.
  if (!have_oracle) GTEST_SKIP() << "python3-olefile not available; loaded " << loaded;
  // Guards against a comparison that passes only because no oracle row matched a file name or had
  // the status "ok".
  EXPECT_GT(compared, 0);
}

// Walks down by alternating two tags: 0x37000000 leads to an attachment's list, and 0x3701000D
// within it to the enclosed message, whose list is built like the root's and can be searched the
// same way.
TEST(MsgCorpus, MessagesNestedTwoDeep) {
  const fs::path path = kMsgDir + "/hhmsgreader__msgInMsgInMsg.msg";
  if (!fs::exists(path)) GTEST_SKIP();
  auto reader = LoadFile(path);
  const TMSGProperties& root = reader->Properties();
  EXPECT_EQ(root.GetPropertyAsString(0x0037001F, false, false), u"I have sub attachments!");

  const TMSGProperty* attachment = Child(root, 0x37000000);
  ASSERT_NE(attachment, nullptr);
  EXPECT_TRUE(attachment->HoldsEmbeddedMessage());
  const TMSGProperty* first = Child(attachment->SubProperties(), 0x3701000D);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->SubProperties().GetPropertyAsString(0x0037001F, false, false),
            u"I have attachments!");

  const TMSGProperty* inner = Child(first->SubProperties(), 0x37000000);
  ASSERT_NE(inner, nullptr);
  const TMSGProperty* second = Child(inner->SubProperties(), 0x3701000D);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->SubProperties().GetPropertyAsString(0x0037001F, false, false),
            u"Microsoft Outlook \u30C6\u30B9\u30C8 \u30E1\u30C3\u30BB\u30FC\u30B8");
  EXPECT_EQ(second->SubProperties().GetPropertyAsString(0x001A001F, false, false), u"IPM.Note");

  // Each level's property stream has the class of its place.
  auto class_of_properties = [](const TMSGProperties& list) -> std::string {
    // The node is recognised by tag 0 together with the stream's name as its text. If none
    // matches, the empty result fails the comparison with a class name.
    for (const auto& node : list) {
      if (node->TagID() == 0 && node->Value() == Variant::FromText(u"__properties_version1.0")) {
        return node->ClassName();
      }
    }
    return "";
  };
  EXPECT_EQ(class_of_properties(root), "TMSGPropertyTopLevel");
  EXPECT_EQ(class_of_properties(attachment->SubProperties()), "TMSGPropertyAttachment");
  EXPECT_EQ(class_of_properties(first->SubProperties()), "TMSGPropertyEmbeddedMessage");
  EXPECT_EQ(class_of_properties(second->SubProperties()), "TMSGPropertyEmbeddedMessage");
}

TEST(MsgCorpus, OleObjectAttachmentIsAStandaloneCompoundFile) {
  const fs::path path = kMsgDir + "/asposenet__MSG_file_with_RTF_Formatting.msg";
  if (!fs::exists(path)) GTEST_SKIP();
  auto reader = LoadFile(path);
  const TMSGProperty* attachment = Child(reader->Properties(), 0x37000000);
  ASSERT_NE(attachment, nullptr);
  // This is the tag that holds an enclosed message in the nested test. Here the object has no
  // sublist, and its value is the bytes of a complete compound file.
  const TMSGProperty* object = Child(attachment->SubProperties(), 0x3701000D);
  ASSERT_NE(object, nullptr);
  EXPECT_TRUE(object->SubProperties().Empty());
  EXPECT_EQ(attachment->AttachmentKind(), akOleObject);

  // The sizes are those the file lists for the object's streams.
  auto copy = cfb::CompoundFile::OpenMemory(object->Value().Bytes());
  // Keyed by name, so the order of enumeration doesn't matter, while a missing, extra or wrongly
  // sized stream does. The leading control characters belong to the names.
  std::map<std::u16string, uint64_t> sizes;
  for (const auto& element : copy->Root().EnumElements()) sizes[element.name] = element.size;
  EXPECT_EQ(sizes, (std::map<std::u16string, uint64_t>{{u"\u0001CompObj", 76},
                                                       {u"\u0001Ole10Native", 470},
                                                       {u"\u0002OlePres000", 9168},
                                                       {u"\u0003MailStream", 12},
                                                       {u"\u0003ObjInfo", 6}}));
}

TEST(MsgCorpus, SubjectsAndCountsReadByHand) {
  // The subject is read under the one tag given, without RootSubject's fallback, so a case also
  // fixes which of the subject properties the file carries.
  struct Case {
    const char* file;
    std::u16string subject;
    uint32_t subject_tag;
    int attachments;
    int recipients;
  } cases[] = {
      {"bbottema__tst_unicode.msg", u"Testcase", 0x0037001F, 0, 1},
      {"bbottema__attachments.msg", u"Delivery delayed:RE: Bosco Fraud Cases [ 2 of 8]", 0x0037001E,
       2, 1},
      {"hughbe__many-attachments.msg", u"betreff", 0x0037001F, 40, 1},
      {"asposejava__Embedded_MSG.msg", u"Embedded MSG ", 0x0037001F, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = kMsgDir + "/" + c.file;
    // An absent file passes over its own case only; the others still run.
    if (!fs::exists(path)) continue;
    auto reader = LoadFile(path);
    const TMSGProperties& root = reader->Properties();
    std::u16string subject = root.GetPropertyAsString(c.subject_tag, false, false);
    // Some writers store the terminating zero with the text.
    while (!subject.empty() && subject.back() == u'\0') subject.pop_back();
    // Only terminating zeros were removed, so the blank at the end of "Embedded MSG " must
    // survive.
    EXPECT_EQ(subject, c.subject);
    int attachments = 0, recipients = 0;
    for (const auto& node : root) {
      attachments += node->TagID() == 0x37000000;
      recipients += node->TagID() == 0x0C000000;
    }
    EXPECT_EQ(attachments, c.attachments);
    EXPECT_EQ(recipients, c.recipients);
  }
}

TEST(MsgCorpus, UncompressedRtfStopsAtTheBytesPresent) {
  // A "MELA" body whose header claims 416 bytes where the stream holds 404.
  const fs::path path = kMsgDir + "/asposejava__Add-Attachment.msg";
  if (!fs::exists(path)) GTEST_SKIP() << "no corpus file";
  auto reader = LoadFile(path);
  const TMSGProperty* node = reader->Properties().FindProperty(0x10090102, false, false);
  ASSERT_NE(node, nullptr);
  // FindProperty returns the base type, and StreamKind needs the derived one. A null here means
  // the reader made a node of another class for this tag.
  const auto* rtf = dynamic_cast<const TMSGPropertyCompressedRTF*>(node);
  ASSERT_NE(rtf, nullptr);
  EXPECT_EQ(rtf->StreamKind(), TMSGPropertyCompressedRTF::kKindUncompressed);
  const std::string text = rtf->Value().Bytes();
  EXPECT_EQ(text.size(), 404u);
  // With the size of 404, this shows that the 12 bytes the header claims beyond the stream are
  // neither invented nor filled with zeros. The closing brace checked below shows that the end of
  // the text was not cut.
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_EQ(text.substr(0, 6), "{\\rtf1");
  EXPECT_EQ(text.back(), '}');
}

// Loading may succeed or throw kx::Exception with a message. An exception of an unrelated type
// escapes the handlers and fails the test.
TEST(MsgCorpus, BrokenFilesFailCleanlyOrReadPartially) {
  if (!fs::is_directory(kBrokenDir)) GTEST_SKIP() << "no corpus at " << kBrokenDir;
  for (const fs::path& path : FilesIn(kBrokenDir)) {
    SCOPED_TRACE(path.filename().string());
    TKXMSGFile reader;
    try {
      reader.LoadFromFile(path.string());
    } catch (const Exception& e) {
      EXPECT_FALSE(e.Message().empty());
    }
    // Whatever was read stays readable.
    for (const auto& node : reader.Properties()) (void)node->GetValueText();

    // The same bytes through a stream behave the same way.
    TKXMSGFile from_stream;
    // Opened outside the try block, so a file that can't be opened fails the test and is not taken
    // for a broken message.
    TFileStream file(path.string(), FileMode::kOpenRead);
    try {
      from_stream.LoadFromStream(file);
    } catch (const Exception& e) {
      EXPECT_FALSE(e.Message().empty());
    }
  }
}

}  // namespace
}  // namespace kx
