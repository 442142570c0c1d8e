/*
 * Checks how the base message object treats its property tree around a load, an empty input and an
 * assignment, along with its fixed version text and the wording of the error messages. The load
 * tests put a property in the tree first, because only a filled tree shows whether a call cleared
 * it.
 */
#include "kxmsg/message.h"

#include <gtest/gtest.h>

#include "kxmsg/KXMSGCnst.h"
#include "platform/exception.h"

namespace kx {
namespace {

TEST(MessageFrameTest, AboutIsAlways140) {
  TKXMessage message;
  EXPECT_EQ(message.About(), "1.40");
  message.SetAbout("2.0");
  EXPECT_EQ(message.About(), "1.40");
}

TEST(MessageFrameTest, MissingFileRaisesAndKeepsTheTree) {
  TKXMessage message;
  message.Properties().AddProperty(0x0037001E, Variant::FromBytes("kept"));
  try {
    message.LoadFromFile("/no/such/file.msg");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "File /no/such/file.msg is not found.");
  }
  // The check for the file has to run before the tree is cleared, so a wrong path costs the caller
  // nothing.
  EXPECT_EQ(message.Properties().Count(), 1);
}

TEST(MessageFrameTest, LoadClearsAndClearIsIdempotent) {
  TKXMessage message;
  message.Properties().AddProperty(0x0037001E, Variant::FromBytes("old"));
  TMemoryView empty(std::string_view{});
  message.LoadFromStream(empty);
  EXPECT_EQ(message.Properties().Count(), 0);
  message.Clear();
  message.Clear();
  EXPECT_EQ(message.Properties().Count(), 0);
}

TEST(MessageFrameTest, MessageTexts) {
  EXPECT_EQ(FormatFileMessage(kMsgNotCompoundFile, "a b.msg"),
            "File a b.msg is not valid file (compound storage)");
  EXPECT_EQ(FormatHexMessage(kMsgInvalidPropertyKind, 0x2A), "Invalid property kind (2A)");
  EXPECT_STREQ(kMsgStreamNotDefined, "Stream is not defined");
  EXPECT_STREQ(kMsgInvalidTnefSignature, "Invalid TNEF signature");
  EXPECT_STREQ(kMsgInvalidMessageFile, "Invalid message file");
  EXPECT_STREQ(kMsgInvalidSequence, "Invalid sequence");
}

TEST(MessageFrameTest, AssigningPropertiesKeepsTheListObject) {
  TKXMessage a, b;
  a.Properties().AddProperty(0x0037001E, Variant::FromBytes("s"));
  // The address is compared after the assignment: callers may hold a pointer to the list, so only
  // its contents may change.
  TMSGProperties* before = &b.Properties();
  b.SetProperties(a.Properties());
  EXPECT_EQ(&b.Properties(), before);
  EXPECT_EQ(b.Properties().Count(), 1);
  EXPECT_TRUE(b.Properties().IsTopLevel());
}

}  // namespace
}  // namespace kx
