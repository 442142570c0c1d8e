/*
 * Checks a value type that carries one of several kinds of data and converts it to text, numbers,
 * dates or 8-bit text. Factory functions fix the kind, and the conversions then depend on it:
 * strings are parsed and raise an error if they are not numeric, while numbers are rounded or
 * formatted. One test changes the 8-bit code page for the whole process and has to restore it,
 * because text conversion reads that shared setting.
 */
#include "platform/variant.h"

#include <gtest/gtest.h>

#include "platform/ansi.h"
#include "platform/datetime.h"
#include "platform/exception.h"

namespace kx {
namespace {

TEST(VariantTest, KindsAndValueText) {
  struct Case {
    Variant value;
    VarKind kind;
    std::u16string text;
  };
  // Currency is given in ten-thousandths, so 125000 reads as 12.5 and -1 as -0.0001. True reads as
  // -1, and negative zero loses its sign. The bytes case passes its length so that the zero in the
  // middle is kept.
  const Case cases[] = {
      {Variant(), VarKind::kEmpty, u""},
      {Variant::Null(), VarKind::kNull, u""},
      {Variant::FromInt(-42), VarKind::kInt, u"-42"},
      {Variant::FromDouble(1.5), VarKind::kDouble, u"1.5"},
      {Variant::FromDouble(0.1), VarKind::kDouble, u"0.1"},
      {Variant::FromDouble(100), VarKind::kDouble, u"100"},
      {Variant::FromDouble(-0.0), VarKind::kDouble, u"0"},
      {Variant::FromCurrencyRaw(125000), VarKind::kCurrency, u"12.5"},
      {Variant::FromCurrencyRaw(-1), VarKind::kCurrency, u"-0.0001"},
      {Variant::FromCurrencyRaw(70000), VarKind::kCurrency, u"7"},
      {Variant::FromBool(true), VarKind::kBool, u"-1"},
      {Variant::FromBool(false), VarKind::kBool, u"0"},
      {Variant::FromBytes(std::string("a\0b", 3)), VarKind::kBytes, std::u16string(u"a\0b", 3)},
      {Variant::FromText(u"\u00e9t\u00e9"), VarKind::kText, u"\u00e9t\u00e9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.Kind(), c.kind);
    EXPECT_EQ(c.value.ToText(), c.text) << VarKindName(c.kind);
  }
}

TEST(VariantTest, DateText) {
  TDateTime value = EncodeDate(2026, 12, 4) + EncodeTime(9, 5, 3, 0);
  EXPECT_EQ(Variant::FromDate(value).ToText(), u"2026-12-04 09:05:03");
  // Day 0 of the date count is 30 December 1899.
  EXPECT_EQ(Variant::FromDate(0).ToText(), u"1899-12-30 00:00:00");
}

TEST(VariantTest, NumericStringsConvertAndOthersRaise) {
  EXPECT_EQ(Variant::FromBytes("42").ToInt(), 42);
  EXPECT_EQ(Variant::FromText(u" -7 ").ToInt(), -7);
  EXPECT_EQ(Variant::FromBytes("2.5").ToInt(), 2);  // ties to even
  EXPECT_DOUBLE_EQ(Variant::FromText(u"1.25").ToDouble(), 1.25);
  EXPECT_DOUBLE_EQ(Variant::FromBytes("1e3").ToDouble(), 1000);
  EXPECT_THROW(Variant::FromBytes("abc").ToInt(), EVariantError);
  EXPECT_THROW(Variant::FromText(u"12x").ToDouble(), EVariantError);
  EXPECT_THROW(Variant::FromBytes("").ToInt(), EVariantError);
  EXPECT_THROW(Variant::Null().ToInt(), EVariantError);
  // 1e20 is larger than a 64-bit integer can hold (about 9.2e18), so it raises instead of
  // wrapping.
  EXPECT_THROW(Variant::FromDouble(1e20).ToInt(), EVariantError);
  // An empty value counts as 0, whereas Null raises.
  EXPECT_EQ(Variant().ToInt(), 0);
}

TEST(VariantTest, NumberConversionsBetweenKinds) {
  EXPECT_EQ(Variant::FromBool(true).ToInt(), -1);
  EXPECT_EQ(Variant::FromDouble(3.7).ToInt(), 4);
  // 25000 stands for 2.5, which goes to the even neighbour 2, just as the string "2.5" does.
  EXPECT_EQ(Variant::FromCurrencyRaw(25000).ToInt(), 2);
  EXPECT_DOUBLE_EQ(Variant::FromCurrencyRaw(25000).ToDouble(), 2.5);
  EXPECT_DOUBLE_EQ(Variant::FromDate(36526.5).ToDouble(), 36526.5);
  EXPECT_TRUE(Variant::FromInt(3).ToBool());
  EXPECT_TRUE(Variant::FromBytes("true").ToBool());
  // 1 January 2000 is day 36526, and noon adds half a day.
  EXPECT_DOUBLE_EQ(Variant::FromBytes("2000-01-01 12:00:00").ToDate(), 36526.5);
}

TEST(VariantTest, AnsiFormKeepsBytesAndNarrowsText) {
  std::string bytes("\x81\x00\xff", 3);
  EXPECT_EQ(Variant::FromBytes(bytes).ToAnsi(), bytes);
  // Text goes out as the library's 8-bit text: UTF-8 unless a caller chose a code page.
  EXPECT_EQ(Variant::FromText(u"\u20ac\u4e00").ToAnsi(), "\xe2\x82\xac\xe4\xb8\x80");
  ASSERT_TRUE(SetSystemAnsiCodePage(1252));
  // Code page 1252 has the euro sign at 0x80 but no place for U+4E00, which becomes a question
  // mark.
  EXPECT_EQ(Variant::FromText(u"\u20ac\u4e00").ToAnsi(), "\x80?");
  // The setting outlives this test, so it goes back to the default before others convert text.
  ASSERT_TRUE(SetSystemAnsiCodePage(kDefaultAnsiCodePage));
  EXPECT_EQ(Variant::FromInt(12).ToAnsi(), "12");
}

TEST(VariantTest, CopiesAreIndependent) {
  Variant a = Variant::FromBytes("abc");
  Variant b = a;
  b = Variant::FromBytes("xyz");
  EXPECT_EQ(a.Bytes(), "abc");
  EXPECT_EQ(a, Variant::FromBytes("abc"));
  // Equality includes the kind: the same letters as bytes and as text are not equal.
  EXPECT_FALSE(a == Variant::FromText(u"abc"));
}

}  // namespace
}  // namespace kx
