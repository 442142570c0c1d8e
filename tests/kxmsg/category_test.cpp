/*
 * Pins down how a 32-bit property tag is sorted into a category, and how that category is then
 * named and converted to its automation number. The range test feeds tags from a table to
 * CategoryOfTag, while the other two start from category values directly. The tests share no state
 * and can run in any order.
 */
#include "kxmsg/category.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(CategoryTest, RangesAndBorders) {
  struct Case {
    // Identifier in the high 16 bits, property type in the low 16.
    uint32_t tag;
    TMSGPropertyCategory category;
  };
  // Rows sit at or near the edges of the identifier ranges, so a border moved by one shows up:
  // 0x0BFF is still mpcEnvelope, 0x0C00 already mpcRecipient. Identifier 0xFFFF is mpcGeneral
  // again, although 0xFFFE is mpcUserProperty.
  const Case cases[] = {
      {0x00000000, mpcGeneral},          {0xFFFF001E, mpcGeneral},
      {0x00010000, mpcEnvelope},         {0x0BFF0003, mpcEnvelope},
      {0x0C000000, mpcRecipient},        {0x0DFF001F, mpcRecipient},
      {0x0E000003, mpcNonTransmittable}, {0x0FFF0102, mpcNonTransmittable},
      {0x1000001E, mpcMessage},          {0x33FF0003, mpcMessage},
      {0x34000003, mpcMessageStore},     {0x35FF0003, mpcMessageStore},
      {0x36000003, mpcFolderABContainer}, {0x37000000, mpcAttachment},
      {0x370A0102, mpcAttachment},       {0x38FF0003, mpcAttachment},
      {0x39000003, mpcAddressBook},      {0x3A00001E, mpcUser},
      {0x3BFF001E, mpcUser},             {0x3C000003, mpcDistributionList},
      {0x3D000003, mpcProfile},          {0x3E000003, mpcStatus},
      {0x3FFD0003, mpcStatus},           {0x40000003, mpcTransportEnvelope},
      {0x57FF0003, mpcTransportEnvelope}, {0x58000003, mpcTransportRecipient},
      {0x60000003, mpcUserNonTransmittable}, {0x66000003, mpcProviderNonTransmittable},
      {0x68000003, mpcMessageClassContent}, {0x7BFF0003, mpcMessageClassContent},
      {0x7C000003, mpcMessageClassNonTransmittable}, {0x7FFF0003, mpcMessageClassNonTransmittable},
      {0x80000003, mpcUserProperty},     {0xFFFE0003, mpcUserProperty},
  };
  // Each row is checked twice, e.g. 0x3A00001E and then 0x3A000102, both mpcUser.
  for (const Case& c : cases) {
    EXPECT_EQ(CategoryOfTag(c.tag), c.category) << std::hex << c.tag;
    // Only the identifier counts, never the type.
    EXPECT_EQ(CategoryOfTag((c.tag & 0xFFFF0000) | 0x0102), c.category);
  }
}

TEST(CategoryTest, NamesAsTheReportsWriteThem) {
  // STREQ compares the characters, not the pointers.
  EXPECT_STREQ(CategoryName(mpcGeneral), "mpcGeneral");
  EXPECT_STREQ(CategoryName(mpcMessageClassNonTransmittable), "mpcMessageClassNonTransmittable");
  EXPECT_STREQ(CategoryName(mpcStatus), "mpcStatus");
}

TEST(CategoryTest, AutomationMapping) {
  // Walks the enumerators by number, so inserting or reordering one between these two ends breaks
  // the match with the automation values.
  for (int c = mpcEnvelope; c <= mpcUserProperty; ++c) {
    EXPECT_EQ(CategoryToAutomation(static_cast<TMSGPropertyCategory>(c)), c);
  }
  EXPECT_EQ(CategoryToAutomation(mpcAddressBook), pcAddressBook);
  EXPECT_EQ(CategoryToAutomation(mpcUser), pcUser);
  EXPECT_EQ(CategoryToAutomation(mpcDistributionList), pcDistributionList);
  EXPECT_EQ(CategoryToAutomation(mpcProfile), pcProfile);
  EXPECT_EQ(CategoryToAutomation(mpcStatus), pcStatus);
  // Several categories share pcGeneral, so the mapping can't be reversed.
  for (auto c : {mpcGeneral, mpcMessageStore, mpcFolderABContainer, mpcAttachment}) {
    EXPECT_EQ(CategoryToAutomation(c), pcGeneral);
  }
}

}  // namespace
}  // namespace kx
