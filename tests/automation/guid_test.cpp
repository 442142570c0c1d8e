/*
 * Checks the ways between GUID text and GUID values: ParseGuid at run time, GuidLiteral for
 * constants, and FormatGuid back to text. Text may come in either letter case, with or without
 * braces, while the formatted text has braces and upper case letters. Two spellings of one GUID
 * must give equal values, since the hash set and the ordering work on the value and not on its
 * text.
 */
#include "platform/automation/guid.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace kx::ole {
namespace {

TEST(Guid, TextRoundTripsInUpperCase) {
  // Input may lack both braces, as in the third row, but MalformedTextIsRejected shows that one
  // brace alone is refused.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"{D7936411-8E90-4B1E-A296-871BD2B96C0F}", "{D7936411-8E90-4B1E-A296-871BD2B96C0F}"},
      {"{d7936411-8e90-4b1e-a296-871bd2b96c0f}", "{D7936411-8E90-4B1E-A296-871BD2B96C0F}"},
      {"883383E8-351C-4FE4-AFD8-DC5527312A73", "{883383E8-351C-4FE4-AFD8-DC5527312A73}"},
      {"{00000000-0000-0000-0000-000000000000}", "{00000000-0000-0000-0000-000000000000}"},
      {"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
  };
  for (const auto& c : cases) {
    std::optional<GUID> guid = ParseGuid(std::string_view(c.in));
    ASSERT_TRUE(guid) << c.in;
    EXPECT_EQ(FormatGuid(*guid), c.out);
    EXPECT_EQ(ParseGuid(std::string_view(FormatGuid(*guid))), guid);
  }
}

TEST(Guid, FieldsFollowTheTextInOrder) {
  // Being constexpr, the literal is parsed while compiling.
  constexpr GUID guid = GuidLiteral("{00020400-0000-0000-C000-000000000046}");
  EXPECT_EQ(guid.data1, 0x00020400u);
  EXPECT_EQ(guid.data2, 0);
  // The last two groups fill data4 byte by byte in text order: C000 starts at index 0, and the
  // closing 46 lands at index 7.
  EXPECT_EQ(guid.data4[0], 0xC0);
  EXPECT_EQ(guid.data4[7], 0x46);
}

TEST(Guid, MalformedTextIsRejected) {
  // The row without its fourth dash has an extra digit at the end, so it keeps the right length of
  // 38 and only the dash position gives it away.
  for (const char* bad : {"", "{}", "{D7936411-8E90-4B1E-A296-871BD2B96C0F",
                          "D7936411-8E90-4B1E-A296-871BD2B96C0F}",
                          "{D7936411-8E90-4B1E-A296-871BD2B96C0G}",
                          "{D7936411 8E90-4B1E-A296-871BD2B96C0F}",
                          "{D7936411-8E90-4B1E-A296871BD2B96C0F0}",
                          "{ D7936411-8E90-4B1E-A296-871BD2B96C0F}",
                          "{D7936411-8E90-4B1E-A296-871BD2B96C0F} "}) {
    EXPECT_FALSE(ParseGuid(std::string_view(bad))) << bad;
  }
  EXPECT_FALSE(ParseGuid(std::u16string_view(u"{D7936411-8E90-4B1E-A296-871BD2B96C0\u00C9}")));
  EXPECT_TRUE(ParseGuid(std::u16string_view(u"{D7936411-8E90-4B1E-A296-871BD2B96C0F}")));
}

TEST(Guid, HashesAndOrdersByValue) {
  std::unordered_set<GUID, GuidHash> set;
  set.insert(GuidLiteral("{D7936411-8E90-4B1E-A296-871BD2B96C0F}"));
  // The lower case spelling of the entry above: it must hash and compare equal, so three inserts
  // leave two entries.
  set.insert(GuidLiteral("{d7936411-8e90-4b1e-a296-871bd2b96c0f}"));
  set.insert(GuidLiteral("{74B9E673-6F73-47BC-8FC3-7FA46E67F374}"));
  EXPECT_EQ(set.size(), 2u);
  // The left side is larger in its last byte, the right side in data1; data1 is compared first and
  // decides.
  EXPECT_LT(GuidLiteral("{00000000-0000-0000-0000-000000000001}"),
            GuidLiteral("{00000001-0000-0000-0000-000000000000}"));
}

}  // namespace
}  // namespace kx::ole
