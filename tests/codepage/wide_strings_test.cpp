/*
 * Checks a string list that appends entries by index and joins them into one text.
 */
#include "codepage/wide_strings.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

// Indexes -1 and 3 lie just outside the three entries and read as empty text, so only Count tells
// them from a stored empty entry.
TEST(WideStringsTest, KeepsOrderDuplicatesAndEmptyEntries) {
  TWideStrings list;
  EXPECT_EQ(list.Add(u"a"), 0);
  EXPECT_EQ(list.Add(u""), 1);
  EXPECT_EQ(list.Add(u"a"), 2);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Get(2), u"a");
  EXPECT_EQ(list.Get(-1), u"");
  EXPECT_EQ(list.Get(3), u"");
}

// An empty entry still adds its own line end, while an empty list gives no text.
TEST(WideStringsTest, TextEndsEveryEntryWithCrLf) {
  TWideStrings list;
  EXPECT_EQ(list.GetText(), u"");
  list.Add(u"a");
  list.Add(u"");
  EXPECT_EQ(list.GetText(), u"a\r\n\r\n");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace kx
