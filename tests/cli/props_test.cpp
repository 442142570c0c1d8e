// lodrix props: the property tree as text lines and as JSON.
#include <functional>
#include <string>

#include "cli_runner.h"
#include "gtest/gtest.h"
#include "nlohmann/json.hpp"
#include "tests/support/tnef_builder.h"

namespace kx::test {
namespace {

using json = nlohmann::ordered_json;

// Searches depth first, a node before its children and those before its next sibling, and returns
// the first match or null. The pointer leads into the given document, which must outlive it. Each
// node must have "tag" and "children", since the const operator[] does not add a missing key.
const json* FindNode(const json& list, const std::string& tag) {
  for (const json& node : list) {
    if (node["tag"] == tag) return &node;
    if (const json* inner = FindNode(node["children"], tag)) return inner;
  }
  return nullptr;
}

std::string MsgSample() { return SamplesDir() + "/quarterly-review.msg"; }

TEST(PropsTest, TextLinesShowCategoryTagNameSizeAndValue) {
  const CommandResult run = RunLodrix({"props", MsgSample()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], MsgSample() + " (msg)");
  // Compares whole lines, so the indent counts too: two spaces for a top-level property and two
  // more for each level below it.
  auto has_line = [&](const std::string& text) {
    for (const std::string& line : lines) {
      if (line == text) return true;
    }
    return false;
  };
  // The size is that of the stored UTF-16 text: 35 characters of 2 bytes make 70. The dash is a
  // single character there, though it is printed as three bytes of UTF-8.
  EXPECT_TRUE(
      has_line("  mpcEnvelope 0x0037001F SUBJECT_W size=70: Quarterly review \xE2\x80\x93 "
               "agenda and venue"))
      << run.out;
  // The property stream of the message, one level down its fixed-size entries with flags.
  EXPECT_TRUE(
      has_line("  mpcGeneral 0x00000000 [TMSGPropertyTopLevel] size=0: "
               "__properties_version1.0"))
      << run.out;
  // Four spaces show that this is a child of the property stream. The flags value is the one that
  // the JSON form gives as reserved1.
  EXPECT_TRUE(
      has_line("    mpcNonTransmittable 0x0E070003 MESSAGE_FLAGS size=4 flags=0x00000006: 1"))
      << run.out;
  // Binary values in hex, cut to a line with the full size noted.
  bool found_data = false;
  for (const std::string& line : lines) {
    // Only the start of the hex is matched, because the line is cut before the end of the 158
    // bytes.
    if (line.find("0x37010102 ATTACH_DATA_BIN size=158: hex 517561727465726C79") ==
        std::string::npos) {
      continue;
    }
    found_data = true;
    EXPECT_NE(line.find("[158 bytes in all]"), std::string::npos) << line;
    // The index of the first character that is not a space equals the width of the indent, so 4
    // means two levels of two spaces.
    EXPECT_EQ(line.find_first_not_of(' '), 4u) << "attachment data sits two levels down";
  }
  // Without this the loop would pass silently if no line matched at all.
  EXPECT_TRUE(found_data) << run.out;
}

TEST(PropsTest, FullPrintsLongValuesWhole) {
  ScratchDir dir;
  TnefPropertyBlock props;
  // Stored as 5000 units of 2 bytes and a terminating zero of 2 more, which gives the size=10002
  // expected below.
  props.Unicode(0x1000001F, std::u16string(5000, u'x'));
  props.String(0x10130102, std::string(3000, '\x01'));
  WriteBytes(dir / "long.dat", TnefBuilder().Version().MessageProps(props).Bytes());

  const CommandResult cut = RunLodrix({"props", dir / "long.dat"});
  ASSERT_EQ(cut.exit_code, 0) << cut.err;
  // A long text is cut after 100 characters and followed by its full length, counted in characters
  // without the terminating zero.
  EXPECT_NE(cut.out.find(std::string(100, 'x') + " \xE2\x80\xA6 [5000 characters in all]"),
            std::string::npos)
      << cut.out;
  // Together with the check above, this fixes the limit at exactly 100: a run of 101 must appear
  // nowhere.
  EXPECT_EQ(cut.out.find(std::string(101, 'x')), std::string::npos);
  EXPECT_NE(cut.out.find("[3000 bytes in all]"), std::string::npos);

  const CommandResult full = RunLodrix({"props", "--full", dir / "long.dat"});
  ASSERT_EQ(full.exit_code, 0) << full.err;
  // The text of a string ends at its terminating zero; the size shows what is stored.
  EXPECT_NE(full.out.find("size=10002: " + std::string(5000, 'x') + "\n"), std::string::npos);
  std::string hex;
  for (int i = 0; i < 3000; ++i) hex += "01";
  // The line break right after the 6000 digits shows that nothing follows the value.
  EXPECT_NE(full.out.find(" hex " + hex + "\n"), std::string::npos);
  // Both cut notes, for characters and for bytes, end in these words, so one search rules out
  // either.
  EXPECT_EQ(full.out.find("in all]"), std::string::npos);
}

TEST(PropsTest, JsonHoldsTheTreeWithDocumentedKeys) {
  const CommandResult run = RunLodrix({"props", "--json", MsgSample()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json record = json::parse(run.out);
  EXPECT_EQ(record["file"], MsgSample());
  EXPECT_EQ(record["format"], "msg");
  EXPECT_EQ(record["ok"], true);
  EXPECT_TRUE(record["error"].is_null());
  const json& properties = record["properties"];
  ASSERT_TRUE(properties.is_array());

  const json* subject = FindNode(properties, "0x0037001F");
  ASSERT_NE(subject, nullptr);
  std::vector<std::string> keys;
  // ordered_json keeps keys as they stand in the text, where plain nlohmann::json would sort them.
  // The comparison therefore checks the order of the keys as well as their names.
  for (const auto& item : subject->items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"tag", "name", "category", "size", "reserved1", "class",
                                            "kind", "text", "hex", "truncated", "children"}));
  EXPECT_EQ((*subject)["name"], "SUBJECT_W");
  EXPECT_EQ((*subject)["category"], "mpcEnvelope");
  EXPECT_EQ((*subject)["kind"], "text");
  EXPECT_EQ((*subject)["text"], "Quarterly review \xE2\x80\x93 agenda and venue");
  EXPECT_TRUE((*subject)["class"].is_null());
  EXPECT_TRUE((*subject)["hex"].is_null());
  EXPECT_EQ((*subject)["children"], json::array());

  const json* flags = FindNode(properties, "0x0E070003");
  ASSERT_NE(flags, nullptr);
  EXPECT_EQ((*flags)["kind"], "int");
  EXPECT_EQ((*flags)["text"], "1");
  EXPECT_EQ((*flags)["reserved1"], 6);

  const json* data = FindNode(properties, "0x37010102");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ((*data)["kind"], "bytes");
  EXPECT_EQ((*data)["size"], 158);
  // Two digits for each of the 158 bytes make 316. The value is whole even without --full, because
  // JSON cuts much later than the text lines do.
  EXPECT_EQ((*data)["hex"].get<std::string>().size(), 316u);
  EXPECT_EQ((*data)["hex"].get<std::string>().substr(0, 8), "51756172");
  EXPECT_EQ((*data)["truncated"], false);

  // Containers: the property stream's class, recipients with their own children.
  bool top_level = false;
  int recipients = 0;
  // Walks only the top level, unlike FindNode, so the property stream and both recipients must be
  // direct entries of the list.
  for (const json& node : properties) {
    if (node["class"] == "TMSGPropertyTopLevel") top_level = true;
    if (node["tag"] == "0x0C000000") {
      ++recipients;
      EXPECT_EQ(node["category"], "mpcRecipient");
      EXPECT_FALSE(node["children"].empty());
    }
  }
  EXPECT_TRUE(top_level);
  EXPECT_EQ(recipients, 2);
  // Tags without a dictionary name have a null name.
  const json* unnamed = FindNode(properties, "0x00000000");
  ASSERT_NE(unnamed, nullptr);
  EXPECT_TRUE((*unnamed)["name"].is_null());
}

TEST(PropsTest, JsonCutsLongValuesUnlessFull) {
  ScratchDir dir;
  TnefPropertyBlock props;
  props.Unicode(0x1000001F, std::u16string(5000, u'y'));
  props.String(0x10130102, std::string(5000, 'z'));
  WriteBytes(dir / "long.dat", TnefBuilder().Version().MessageProps(props).Bytes());

  // The parsed documents are kept in variables because the pointers from FindNode lead into them.
  const json cut = json::parse(RunLodrix({"props", "--json", dir / "long.dat"}).out);
  const json* body = FindNode(cut["properties"], "0x1000001F");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ((*body)["truncated"], true);
  // The JSON limit is 4096 characters. Each y is one byte in UTF-8, so the string's size is also
  // its number of characters.
  EXPECT_EQ((*body)["text"].get<std::string>().size(), 4096u);
  const json* html = FindNode(cut["properties"], "0x10130102");
  ASSERT_NE(html, nullptr);
  EXPECT_EQ((*html)["truncated"], true);
  // Bytes are cut at 4096 as well, before they are turned into hex, which gives 8192 digits.
  EXPECT_EQ((*html)["hex"].get<std::string>().size(), 8192u);

  const json full = json::parse(RunLodrix({"props", "--json", "--full", dir / "long.dat"}).out);
  // Both pointers are set anew here, since they still lead into the cut document.
  body = FindNode(full["properties"], "0x1000001F");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ((*body)["truncated"], false);
  EXPECT_EQ((*body)["text"].get<std::string>(), std::string(5000, 'y'));
  html = FindNode(full["properties"], "0x10130102");
  EXPECT_EQ((*html)["hex"].get<std::string>().size(), 10000u);
}

TEST(PropsTest, FailureRecordHasNullProperties) {
  ScratchDir dir;
  WriteBytes(dir / "bad.dat", "not a TNEF stream, and no MIME either");
  // Forcing the format takes the text to the TNEF reader, so the error is that reader's own. It
  // does not name the file, so the path stands only once on stderr.
  const CommandResult run = RunLodrix({"props", "--json", "--format", "tnef", dir / "bad.dat"});
  EXPECT_EQ(run.exit_code, 1);
  const json record = json::parse(run.out);
  EXPECT_EQ(record["ok"], false);
  EXPECT_EQ(record["error"], "Invalid TNEF signature");
  EXPECT_TRUE(record["properties"].is_null());
  EXPECT_EQ(run.err, "lodrix: " + (dir / "bad.dat") + ": Invalid TNEF signature\n");
}

}  // namespace
}  // namespace kx::test
