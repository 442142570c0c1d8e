// A field whose value cannot be read fails that one file with the library's message, in
// text and in JSON, instead of ending the run.
#include <string>

#include "cli/per_file.h"
#include "gtest/gtest.h"
#include "kxmsg/message.h"
#include "nlohmann/json.hpp"
#include "tests/support/tree_builder.h"

namespace kx::cli {
namespace {

TEST(ShowReportTest, UnreadableFieldFailsTheFile) {
  TKXMessage message;
  test::TreeBuilder root(message.Properties());
  root.Text(0x0037001F, u"Subject").Prop(0x00390040, Variant::FromText(u"not a date"));

  const FileReport text = ShowReport("m.msg", "msg", "", &message.Properties(), false);
  EXPECT_FALSE(text.ok);
  EXPECT_NE(text.error.find("Could not convert"), std::string::npos) << text.error;
  EXPECT_EQ(text.out, "");

  const FileReport json = ShowReport("m.msg", "msg", "", &message.Properties(), true);
  EXPECT_FALSE(json.ok);
  const auto record = nlohmann::json::parse(json.out);
  EXPECT_EQ(record["ok"], false);
  EXPECT_EQ(record["error"], json.error);
  EXPECT_TRUE(record["subject"].is_null());
}

TEST(ShowReportTest, ReadableTreeGivesItsFields) {
  TKXMessage message;
  test::TreeBuilder root(message.Properties());
  root.Text(0x0037001F, u"Subject").Int(0x00170003, 0);
  const FileReport report = ShowReport("m.msg", "msg", "", &message.Properties(), true);
  ASSERT_TRUE(report.ok) << report.error;
  const auto record = nlohmann::json::parse(report.out);
  EXPECT_EQ(record["subject"], "Subject");
  EXPECT_EQ(record["priority"], 1);  // importance low
}

}  // namespace
}  // namespace kx::cli
