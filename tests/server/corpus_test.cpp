// The reader object over every real message of the corpus: its fields agree with what
// `lodrix show --json` recorded (tests/golden/corpus-show.jsonl), SaveAttachment writes the
// bytes the command saves, and both hold for each message read through late binding.
// Skips itself when the corpus is absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kxmsg/formats.h"
#include "nlohmann/json.hpp"
#include "platform/ansi.h"
#include "platform/datetime.h"
#include "platform/sha256.h"
#include "tests/server/server_test_util.h"
#include "tests/support/scoped_environment.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path kGolden = fs::path(LODRIX_SOURCE_DIR) / "tests/golden/corpus-show.jsonl";

// Reads one JSON document per line and passes over blank lines. A file that cannot be opened gives
// an empty list, not an error, so a caller that needs records has to check for that.
std::vector<Json> GoldenRecords() {
  std::vector<Json> records;
  std::ifstream in(kGolden, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) records.push_back(Json::parse(line));
  }
  return records;
}

int32_t FormatNamed(const std::string& name) {
  const std::optional<kx::MessageFormat> format = ParseFormatName(name);
  // An unknown name is recorded as a failure, and the .msg format then stands in so that the
  // caller can go on to its other checks.
  EXPECT_TRUE(format) << name;
  return AutomationFormat(format.value_or(kx::MessageFormat::kMsg));
}

// The "body" record of show: null without a body, else the UTF-8 size and digest.
Json BodyRecord(const std::u16string& text) {
  if (text.empty()) return nullptr;
  const std::string utf8 = Utf16ToUtf8(text);
  return Json{{"size", utf8.size()}, {"sha256", Sha256Hex(utf8)}};
}

// Priorities 0 to 4 pass unchanged; others, such as -1 or 5, are expected to read as normal.
int32_t MappedPriority(int priority) {
  return priority >= 0 && priority <= 4 ? priority : lodrix::mmpNormal;
}

TEST(ReaderObjectCorpus, FieldsAndSavedAttachmentsAgreeWithShowJson) {
  const fs::path corpus = LODRIX_CORPUS_DIR;
  if (!fs::is_directory(corpus / "msg")) GTEST_SKIP() << "no corpus at " << corpus;
  ScopedTimeZone utc("UTC");  // the recorded dates are in UTC
  const std::vector<Json> records = GoldenRecords();
  ASSERT_FALSE(records.empty()) << kGolden;
  ScratchDir dir;
  // One file name serves all attachments, so each save has to replace the earlier content
  // completely; leftover bytes would change the size and digest compared below.
  const std::string saved = dir / "attachment";
  for (const Json& record : records) {
    const std::string file = record["file"];
    SCOPED_TRACE(file);
    const fs::path path = corpus / file;
    if (!fs::exists(path)) continue;  // a corpus of another version
    // A new reader for each record keeps the fields of one message from showing up in the checks
    // of the next.
    AutoObject reader = NewReader();
    reader.Put("FileName", OleVariant(WidenAnsi(path.string())));
    reader.Put("FileFormat", OleVariant(FormatNamed(record["format"])));
    // For a message recorded as failing, the error text is all there is to compare: Execute must
    // fail with exactly that text.
    if (!record["ok"].get<bool>()) {
      EXPECT_EQ(FailureText([&] { reader.Call("Execute"); }), record["error"].get<std::string>());
      continue;
    }
    reader.Call("Execute");
    // Both recipient members are compared with the same recorded "to" text.
    const std::pair<const char*, const char*> texts[] = {
        {"Subject", "subject"},  {"SenderName", "sender_name"}, {"SenderAddress", "sender_address"},
        {"RecipientName", "to"}, {"RecipientAddress", "to"},    {"CC", "cc"},
        {"BCC", "bcc"}};
    for (const auto& [member, key] : texts) {
      EXPECT_EQ(Utf8(Text(reader.Get(member))), record[key].get<std::string>()) << member;
    }
    const std::pair<const char*, const char*> bodies[] = {
        {"Body", "body"}, {"HTMLBody", "html_body"}, {"RTFBody", "rtf_body"}};
    for (const auto& [member, key] : bodies) {
      EXPECT_EQ(BodyRecord(Text(reader.Get(member))), record[key]) << member;
    }
    const double date = reader.Get("MessageDate").ToDate();
    // A date of 0 means that the message has none, which the record holds as null.
    EXPECT_EQ(date == 0 ? Json(nullptr) : Json(FormatDateTimeIso(date)), record["date"]);
    EXPECT_EQ(reader.Get("Priority").ToInt32(), MappedPriority(record["priority"].get<int>()));

    AutoObject list = reader.GetObject("Properties");
    const Json& attachments = record["attachments"];
    // A fatal check, because the loop below uses the recorded indexes on this list; with differing
    // counts they would no longer match its attachments.
    ASSERT_EQ(list.Get("AttachmentCount").ToInt32(), static_cast<int32_t>(attachments.size()));
    for (const Json& a : attachments) {
      const int32_t index = a["index"];
      AutoObject container = list.GetObject("Attachments", {OleVariant(index)});
      // The index is passed a second time because the container does not supply it for the name:
      // an attachment without a name is numbered by the argument.
      EXPECT_EQ(Utf8(Text(container.Call("GetAttachmentName", {OleVariant(index)}))),
                a["name"].get<std::string>())
          << index;
      list.Call("SaveAttachment", {OleVariant(index), OleVariant(WidenAnsi(saved))});
      const std::string bytes = ReadBytes(saved);
      EXPECT_EQ(bytes.size(), a["size"].get<size_t>()) << index;
      EXPECT_EQ(Sha256Hex(bytes), a["sha256"].get<std::string>()) << index;
    }
  }
}

// The files `lodrix attachments -o` saves, by index.
std::map<int, std::string> SavedByCommand(const std::string& input, const std::string& folder) {
  const CommandResult run = RunLodrix({"attachments", "--json", "-o", folder, input});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::map<int, std::string> saved;
  // The output of a failed run is not parsed. The empty map then makes the caller's count check
  // fail too if the message has attachments.
  if (run.exit_code != 0) return saved;
  const Json listing = Json::parse(run.out);
  for (const Json& a : listing["attachments"]) {
    // Entries whose "saved_as" is not a string wrote no file and are left out, so the map can be
    // smaller than the listing.
    if (a["saved_as"].is_string()) saved[a["index"].get<int>()] = a["saved_as"];
  }
  return saved;
}

TEST(ReaderObjectCorpus, SaveAttachmentWritesWhatTheCommandSaves) {
  const fs::path corpus = LODRIX_CORPUS_DIR;
  if (!fs::is_directory(corpus / "msg")) GTEST_SKIP() << "no corpus at " << corpus;
  // Messages with embedded messages (saved as .msg), data and OLE attachments: every
  // recorded message with an attachment that is not plain data, and the first few others.
  std::vector<std::string> files;
  int plain = 0;
  for (const Json& record : GoldenRecords()) {
    if (!record["ok"].get<bool>() || record["attachments"].empty()) continue;
    bool special = false;
    for (const Json& a : record["attachments"]) special |= a["kind"] != "data";
    // The counter moves only when `special` is false, because || stops early. Special messages
    // therefore use up none of the five places for plain ones.
    if (special || plain++ < 5) files.push_back(record["file"]);
  }
  ScratchDir dir;
  int n = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string input = (corpus / file).string();
    if (!fs::exists(input)) continue;
    // Each message gets a folder of its own, "0", "1" and so on, so equal attachment names in two
    // messages cannot overwrite each other.
    const std::string folder = dir / std::to_string(n++);
    const std::map<int, std::string> by_command = SavedByCommand(input, folder);
    AutoObject list = LoadReader(input, FormatOf(input)).GetObject("Properties");
    // The map holds the saved files, so equality also demands that the command saved every
    // attachment the reader counts.
    ASSERT_EQ(list.Get("AttachmentCount").ToInt32(), static_cast<int32_t>(by_command.size()));
    for (const auto& [index, path] : by_command) {
      // This lies beside the command's folder, for example "0.ours" next to "0", and cannot
      // replace a file the command wrote.
      const std::string ours = folder + ".ours";
      list.Call("SaveAttachment", {OleVariant(index), OleVariant(WidenAnsi(ours))});
      EXPECT_EQ(ReadBytes(ours), ReadBytes(path)) << index;
      // Removed so that a later save that wrote nothing could not be compared against these bytes.
      fs::remove(ours);
    }
  }
}

}  // namespace
}  // namespace kx::test
