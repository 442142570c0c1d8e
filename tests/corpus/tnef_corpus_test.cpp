// Real TNEF streams written by other programs: every one loads, damaged ones fail cleanly
// or read partially, and the attachments agree with Debian's `tnef` tool where it is
// installed; that tool also reads the corpus's RTF bodies as our compressor writes them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kxmsg/compressed_rtf.h"
#include "kxmsg/msg_reader.h"
#include "kxmsg/tnef_reader.h"
#include "platform/ansi.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "tests/support/corpus_files.h"
#include "tests/support/tnef_builder.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using test::FilesIn;

const fs::path kTnefDir = fs::path(LODRIX_CORPUS_DIR) / "tnef";
const fs::path kMsgDir = fs::path(LODRIX_CORPUS_DIR) / "msg";
const fs::path kBrokenTnefDir = fs::path(LODRIX_CORPUS_DIR) / "broken" / "tnef";

struct Attachment {
  std::string name;
  size_t size = 0;
  bool object = false;  // the data is an object (0x3701000D) value
};

// The attachments as the accessors see them: one per container that holds data.
std::vector<Attachment> AttachmentsOf(const TKXMessage& message) {
  std::vector<Attachment> out;
  const TMSGProperties& root = message.Properties();
  for (int i = 0; i < root.GetAttachmentCount(); ++i) {
    const TMSGProperty* container = root.GetAttachment(i);
    Attachment attachment;
    attachment.name = container->GetAttachmentFileName(i);
    // Names read from property blocks keep their terminating zero byte.
    while (!attachment.name.empty() && attachment.name.back() == '\0') attachment.name.pop_back();
    TMemoryStream data;
    root.SaveAttachmentToStream(i, data);
    attachment.size = data.Bytes().size();
    // An object wins over the rendered bytes beside it.
    attachment.object =
        container->SubProperties().FindProperty(0x3701000D, false, false) != nullptr;
    out.push_back(attachment);
  }
  return out;
}

// Walks every node, so that a damaged tree is touched everywhere.
int CountNodes(const TMSGProperties& list) {
  int count = 0;
  for (const auto& node : list) {
    (void)node->GetValueText();
    count += 1 + CountNodes(node->SubProperties());
  }
  return count;
}

TEST(TnefCorpus, EveryFileLoads) {
  if (!fs::is_directory(kTnefDir)) GTEST_SKIP() << "no corpus at " << kTnefDir;
  for (const fs::path& file : FilesIn(kTnefDir)) {
    SCOPED_TRACE(file.filename().string());
    TKXTNEFFile reader;
    EXPECT_NO_THROW(reader.LoadFromFile(file.string()));
    EXPECT_GT(CountNodes(reader.Properties()), 0);
    EXPECT_NO_THROW(AttachmentsOf(reader));
  }
}

TEST(TnefCorpus, DamagedFilesFailCleanlyOrReadPartially) {
  if (!fs::is_directory(kBrokenTnefDir)) GTEST_SKIP() << "no corpus at " << kBrokenTnefDir;
  // What the known files give; any other file only has to fail cleanly or load.
  const std::map<std::string, std::string> known_failures = {
      {"twtnef__badchecksum.tnef", "Invalid TNEF signature"},
  };
  for (const fs::path& file : FilesIn(kBrokenTnefDir)) {
    SCOPED_TRACE(file.filename().string());
    TKXTNEFFile reader;
    std::string failure;
    try {
      reader.LoadFromFile(file.string());
    } catch (const Exception& e) {
      failure = e.Message();
    }
    CountNodes(reader.Properties());
    AttachmentsOf(reader);
    auto known = known_failures.find(file.filename().string());
    if (known != known_failures.end()) {
      EXPECT_EQ(failure, known->second);
    } else if (!failure.empty()) {
      ADD_FAILURE() << "unexpected failure: " << failure;
    }
  }
}

TEST(TnefCorpus, RtfBodiesAreRtf) {
  if (!fs::is_directory(kTnefDir)) GTEST_SKIP() << "no corpus at " << kTnefDir;
  int with_rtf = 0;
  for (const fs::path& file : FilesIn(kTnefDir)) {
    SCOPED_TRACE(file.filename().string());
    TKXTNEFFile reader;
    reader.LoadFromFile(file.string());
    const std::u16string rtf = reader.GetRTFBody();
    if (rtf.empty()) continue;
    ++with_rtf;
    EXPECT_EQ(rtf.substr(0, 6), u"{\\rtf1");
    EXPECT_EQ(rtf.find(u"LZFu"), std::u16string::npos);
  }
  EXPECT_GT(with_rtf, 0);
}

TEST(TnefCorpus, FieldsOfNamedFiles) {
  if (!fs::is_directory(kTnefDir)) GTEST_SKIP() << "no corpus at " << kTnefDir;
  struct Case {
    const char* file;
    std::u16string sender_name;
    bool has_date;  // every date of the hordecompress and mimekit files is an attachment's
  };
  const Case cases[] = {
      {"tnef__body.tnef", u"3krelay", true},
      {"hordecompress__TnefAttachments.txt.tnef", u"", false},
      {"mimekit__winmail.tnef", u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = kTnefDir / c.file;
    if (!fs::exists(path)) continue;
    TKXTNEFFile reader;
    reader.LoadFromFile(path.string());
    std::u16string name = reader.GetSenderName();
    name = name.substr(0, name.find(u'\0'));
    EXPECT_EQ(name, c.sender_name);
    EXPECT_EQ(reader.GetMessageDate() != 0, c.has_date);
    // The attachments still carry their own dates.
    if (!c.has_date) {
      ASSERT_GT(reader.Properties().GetAttachmentCount(), 0);
      EXPECT_NE(reader.Properties().GetAttachment(0)->SubProperties().GetMessageDate(), 0);
    }
  }
}

TEST(TnefCorpus, AttachmentWithAStubAndAnObjectIsOneAttachment) {
  // attAttachData holds the 89-byte "This attachment is a MAPI 1.0 embedded message" stub,
  // the property block the embedded message itself, as a TNEF stream (0x3701000D).
  const fs::path path = kTnefDir / "tnefparse__IPM-DistList.tnef";
  if (!fs::exists(path)) GTEST_SKIP() << "no corpus file";
  TKXTNEFFile reader;
  reader.LoadFromFile(path.string());
  const TMSGProperties& root = reader.Properties();
  ASSERT_EQ(root.GetAttachmentCount(), 1);
  EXPECT_EQ(root.GetAttachment(0)->AttachmentKind(), akOleObject);
  TMemoryStream saved;
  root.SaveAttachmentToStream(0, saved);
  EXPECT_EQ(saved.Size(), 19965);
  EXPECT_EQ(saved.Bytes().substr(0, 4), std::string("\x78\x9F\x3E\x22", 4));  // TNEF signature
}

// --- Against Debian's tnef tool ------------------------------------------------------

bool TnefToolInstalled() { return std::system("command -v tnef >/dev/null 2>&1") == 0; }

std::string RunCommand(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

// Names as `tnef --list` prints them ("name<TAB>|<TAB>path"), checksums ignored as we do.
std::vector<std::string> ToolNames(const fs::path& file) {
  std::vector<std::string> names;
  std::istringstream lines(RunCommand("tnef -K --list -f '" + file.string() + "' 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    names.push_back(line.substr(0, line.find('\t')));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Sizes of the files the tool extracts (same-named attachments get numbered copies).
std::vector<size_t> ToolSizes(const fs::path& file, const fs::path& scratch) {
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  RunCommand("tnef -K --number-backups -f '" + file.string() + "' -C '" + scratch.string() +
             "' >/dev/null 2>&1");
  std::vector<size_t> sizes;
  for (const auto& entry : fs::directory_iterator(scratch)) {
    sizes.push_back(static_cast<size_t>(entry.file_size()));
  }
  fs::remove_all(scratch);
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

TEST(TnefCorpus, AttachmentsAgreeWithTheTnefTool) {
  if (!fs::is_directory(kTnefDir)) GTEST_SKIP() << "no corpus at " << kTnefDir;
  if (!TnefToolInstalled()) GTEST_SKIP() << "tnef is not installed";
  // Files where the two readers see different attachments, and why.
  const std::map<std::string, std::string> known_differences = {};
  // One scratch folder per process: other checkouts may run this test at the same time.
  const fs::path scratch =
      fs::path(testing::TempDir()) / ("lodrix_tnef_tool_" + std::to_string(::getpid()));
  for (const fs::path& file : FilesIn(kTnefDir)) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    TKXTNEFFile reader;
    ASSERT_NO_THROW(reader.LoadFromFile(file.string()));
    std::vector<std::string> our_names;
    std::vector<size_t> our_sizes;
    for (const Attachment& attachment : AttachmentsOf(reader)) {
      our_names.push_back(attachment.name);
      // The tool keeps the 16-byte interface identifier in front of an object's bytes;
      // we drop it.
      our_sizes.push_back(attachment.size + (attachment.object ? 16 : 0));
    }
    std::sort(our_names.begin(), our_names.end());
    std::sort(our_sizes.begin(), our_sizes.end());
    // The tool writes a name's bytes as stored; ours are the library's 8-bit text (UTF-8),
    // read in the message's code page.
    std::vector<std::string> tool_names = ToolNames(file);
    for (std::string& tool_name : tool_names) {
      if (!IsAnsiUtf8(tool_name)) {
        tool_name = NarrowAnsi(WidenCodePage(tool_name, reader.Properties().StringCodePage()));
      }
    }
    std::sort(tool_names.begin(), tool_names.end());
    const std::vector<size_t> tool_sizes = ToolSizes(file, scratch);
    if (known_differences.count(name) != 0) {
      EXPECT_TRUE(our_names != tool_names || our_sizes != tool_sizes)
          << "now agrees with the tool: " << known_differences.at(name);
      continue;
    }
    EXPECT_EQ(our_names, tool_names);
    EXPECT_EQ(our_sizes, tool_sizes);
  }
}

// Every RTF body of the corpus (.msg and TNEF), compressed by us and put alone in a TNEF
// stream, comes out of the tool as it went in, with no complaint about its CRC (the tool
// checks it).
TEST(TnefCorpus, TheTnefToolReadsTheRtfBodiesWeCompress) {
  if (!fs::is_directory(kTnefDir)) GTEST_SKIP() << "no corpus at " << kTnefDir;
  if (!TnefToolInstalled()) GTEST_SKIP() << "tnef is not installed";
  const fs::path scratch =
      fs::path(testing::TempDir()) / ("lodrix_tnef_rtf_" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  fs::create_directories(scratch / "out");
  int checked = 0;
  for (const auto& [folder, is_msg] : {std::pair{kMsgDir, true}, std::pair{kTnefDir, false}}) {
    for (const fs::path& file : FilesIn(folder)) {
      SCOPED_TRACE(file.filename().string());
      std::unique_ptr<TKXMessage> message;
      if (is_msg) {
        message = std::make_unique<TKXMSGFile>();
      } else {
        message = std::make_unique<TKXTNEFFile>();
      }
      try {
        message->LoadFromFile(file.string());
      } catch (const Exception&) {
        continue;
      }
      const TMSGProperty* body = message->Properties().FindProperty(0x10090102, false, false);
      if (body == nullptr || body->Value().Kind() != VarKind::kBytes ||
          body->Value().Bytes().empty()) {
        continue;
      }
      const std::string& rtf = body->Value().Bytes();
      test::TnefPropertyBlock props;
      props.String(0x10090102, CompressRtfStream(rtf));
      const fs::path input = scratch / "body.tnef";
      std::ofstream(input, std::ios::binary)
          << test::TnefBuilder().Version().MessageProps(props).Bytes();
      fs::remove(scratch / "out" / "body.rtf");
      const std::string said =
          RunCommand("tnef --save-body=body --body-pref=r -f '" + input.string() + "' -C '" +
                     (scratch / "out").string() + "' 2>&1");
      EXPECT_EQ(said.find("CRC"), std::string::npos) << said;
      std::ifstream extracted(scratch / "out" / "body.rtf", std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(extracted), {}), rtf);
      ++checked;
    }
  }
  fs::remove_all(scratch);
  EXPECT_GT(checked, 150);
}

}  // namespace
}  // namespace kx
