// What the .msg reader says of damage it works around, named by storage path. (The
// compound-file layer's own findings are tested with the compound files.)
#include <gtest/gtest.h>

#include <string>

#include "kxmsg/kxmsg.h"
#include "platform/stream.h"
#include "tests/support/msg_builder.h"

namespace kx {
namespace {

std::string Joined(const LoadWarnings& warnings) {
  std::string text;
  for (const LoadWarning& w : warnings.Items()) text += FormatLoadWarning(w) + "\n";
  return text;
}

const LoadWarnings& LoadMsg(TKXMSGFile& reader, const std::string& bytes) {
  TMemoryView view(bytes);
  reader.LoadFromStream(view);
  return reader.Warnings();
}

TEST(LoadWarnings, MsgDamageIsToldWithItsStoragePath) {
  // A property stream that ends inside its last entry.
  test::MsgBuilder cut;
  cut.AddInt32(0x0E07, 1).AddUnicode(0x0037, u"Hi");
  cut.AddAttachment()
      .SetListVariableEntries(true)
      .AddString(0x3707, "a.txt")
      .AddEntryBytes(std::string(5, 'x'));
  // A 16-byte entry whose value stream is missing.
  test::MsgBuilder lost;
  lost.AddInt32(0x0E07, 1).AddUnicode(0x0037, u"Hi").AddEntryBytes(
      test::FixedEntry(0x001F, 0x1000, 12, test::kEntryFlagsReadWrite));
  const struct {
    const char* what;
    std::string bytes;
    const char* where;
    const char* expected;
  } cases[] = {
      {"cut entry", cut.Build(), "/__attach_version1.0_#00000000/__properties_version1.0",
       "ends inside the entry at offset 24 (5 of 16 bytes)"},
      {"missing value stream", lost.Build(), "/__properties_version1.0",
       "the entries look like 16-byte entries, but the value streams beside them do not "
       "match"},
  };
  for (const auto& c : cases) {
    TKXMSGFile reader;
    const LoadWarnings& warnings = LoadMsg(reader, c.bytes);
    ASSERT_EQ(warnings.Items().size(), 1u) << c.what << "\n" << Joined(warnings);
    EXPECT_EQ(warnings.Items()[0].where, c.where) << c.what;
    EXPECT_NE(warnings.Items()[0].what.find(c.expected), std::string::npos)
        << c.what << ": " << Joined(warnings);
  }
  test::MsgBuilder sound;
  sound.AddInt32(0x0E07, 1).AddUnicode(0x0037, u"Hi").SetListVariableEntries(true);
  sound.AddAttachment().AddString(0x3707, "a.txt").AddBinary(0x3701, "data");
  TKXMSGFile reader;
  EXPECT_TRUE(LoadMsg(reader, sound.Build()).Empty()) << Joined(reader.Warnings());
}

}  // namespace
}  // namespace kx
