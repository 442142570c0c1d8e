#include "platform/ansi.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

// Restores the default code page after each test that changes it.
class AnsiTest : public ::testing::Test {
 protected:
  void TearDown() override { SetSystemAnsiCodePage(kDefaultAnsiCodePage); }
};

TEST_F(AnsiTest, DefaultIs1252AndEveryByteSurvivesARoundTrip) {
  EXPECT_EQ(SystemAnsiCodePage(), 1252u);
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  std::u16string wide = WidenAnsi(all);
  ASSERT_EQ(wide.size(), 256u);
  EXPECT_EQ(wide[0x80], u'\u20ac');
  EXPECT_EQ(wide[0x9f], u'\u0178');
  // The five bytes 1252 leaves unassigned map to the C1 controls of the same value.
  for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(wide[b], static_cast<char16_t>(b));
  EXPECT_EQ(wide[0], u'\0');
  EXPECT_EQ(NarrowAnsi(wide), all);
}

TEST_F(AnsiTest, CharactersTheCodePageLacksNarrowToQuestionMark) {
  EXPECT_EQ(NarrowAnsi(u"a\u4e00b\u0416"), "a?b?");
}

TEST_F(AnsiTest, OtherSingleByteCodePagesRoundTripToo) {
  ASSERT_TRUE(SetSystemAnsiCodePage(1251));
  EXPECT_EQ(SystemAnsiCodePage(), 1251u);
  EXPECT_EQ(WidenAnsi("\xc0\xe0"), u"\u0410\u0430");
  EXPECT_EQ(NarrowAnsi(u"\u0416"), "\xc6");
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  EXPECT_EQ(NarrowAnsi(WidenAnsi(all)), all);
}

TEST_F(AnsiTest, MultiByteAnsiCodePage) {
  ASSERT_TRUE(SetSystemAnsiCodePage(932));
  EXPECT_EQ(WidenAnsi("\x82\xa0"), u"\u3042");
  EXPECT_EQ(NarrowAnsi(u"\u3042"), "\x82\xa0");
}

TEST_F(AnsiTest, UnknownCodePageIsRefused) {
  EXPECT_FALSE(SetSystemAnsiCodePage(4242));
  EXPECT_EQ(SystemAnsiCodePage(), 1252u);
}

TEST_F(AnsiTest, CodePageConversionsStopAtFirstZero) {
  EXPECT_EQ(CodePageToWide(std::string("ab\0cd", 5), 1252), u"ab");
  EXPECT_EQ(WideToCodePage(std::u16string(u"ab\0cd", 5), 1252), "ab");
  EXPECT_EQ(CodePageToWide("\xd0\xb6", 65001), u"\u0436");
  EXPECT_EQ(WideToCodePage(u"\u0436", 20866), "\xd6");
  EXPECT_EQ(WideToCodePage(u"x\u4e00", 1252), "x?");
  // Bytes 1252 leaves unassigned keep their value through the code page too.
  EXPECT_EQ(CodePageToWide("\x81\x9d\x80", 1252), u"\u0081\u009d\u20ac");
  EXPECT_EQ(WideToCodePage(u"\u0081\u009d\u20ac", 1252), "\x81\x9d\x80");
}

TEST_F(AnsiTest, UnknownCodePageGivesEmptyResult) {
  EXPECT_EQ(CodePageToWide("abc", 4242), u"");
  EXPECT_EQ(WideToCodePage(u"abc", 4242), "");
}

TEST_F(AnsiTest, StandardUtf8ForOutput) {
  EXPECT_EQ(Utf16ToUtf8(u"a\u00e9\u20ac\U0001F600"), "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xd800')), "\xef\xbf\xbd");
  EXPECT_EQ(Utf8ToUtf16("a\xc3\xa9\xf0\x9f\x98\x80"), u"a\u00e9\U0001F600");
  EXPECT_EQ(Utf8ToUtf16("\xc3"), u"\ufffd");
  EXPECT_EQ(Utf8ToUtf16("\xc0\x80"), u"\ufffd");  // overlong
}

}  // namespace
}  // namespace kx
