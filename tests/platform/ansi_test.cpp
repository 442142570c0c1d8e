#include "platform/ansi.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>

#include <string>
#include <vector>

#include "platform/double_byte.h"
#include "platform/utf8.h"

namespace kx {
namespace {

// Restores the default code page after each test that changes it.
class AnsiTest : public ::testing::Test {
 protected:
  void TearDown() override { SetSystemAnsiCodePage(kDefaultAnsiCodePage); }
};

TEST_F(AnsiTest, DefaultIsUtf8AndEveryTextSurvivesARoundTrip) {
  EXPECT_EQ(SystemAnsiCodePage(), 65001u);
  EXPECT_EQ(FallbackCodePage(), 1252u);
  // Every script, characters beyond the 16-bit range, and surrogates that stand alone.
  const std::u16string texts[] = {
      u"plain",
      u"Quarterly review \u2013 agenda",
      u"\u0421\u043e\u0432\u0435\u0449\u0430\u043d\u0438\u0435",
      u"\u4f1a\u8b70\u306e\u304a\u77e5\u3089\u305b",
      u"\U0001F600 smile",
      std::u16string(u"a\0b", 3),
      std::u16string(1, u'\xD800') + u"x" + std::u16string(1, u'\xDC01'),
      std::u16string(1, u'\xDBFF')};
  for (const std::u16string& text : texts) {
    const std::string bytes = NarrowAnsi(text);
    EXPECT_TRUE(IsAnsiUtf8(bytes));
    EXPECT_EQ(WidenAnsi(bytes), text);
  }
  EXPECT_EQ(NarrowAnsi(u"\u00e9\U0001F600"), "\xc3\xa9\xf0\x9f\x98\x80");
  // Bytes that are no UTF-8 read as U+FFFD, one for each bad piece; nothing around them
  // is lost.
  EXPECT_EQ(WidenAnsi("a\xff\xc3"
                      "b\xe2\x82"),
            u"a\uFFFD\uFFFDb\uFFFD");
  EXPECT_EQ(WidenAnsi("\xc0\xaf\xed\xa0\x80"), u"\uFFFD\uFFFD" + std::u16string(1, u'\xD800'));
  EXPECT_FALSE(IsAnsiUtf8("\xc0\xaf"));
  EXPECT_FALSE(IsAnsiUtf8("\xf4\x90\x80\x80"));
  EXPECT_FALSE(IsAnsiUtf8("\xe2\x82"));
}

// The one-pass check and widening must agree with the check and the widening apart: every
// one- and two-byte text, and three- and four-byte texts built from every lead byte and the
// continuation bytes at the edges of the ranges each lead allows.
// The check goes 32 and 8 bytes a step: one byte of 0x80 or above at any place of texts
// around those widths is found, and texts without one pass.
// ASCII runs are widened 16 and 8 bytes a step: a character of two, three or four bytes
// at every place of texts around those widths and past the decoder's 1024-unit pieces.
TEST(Utf8DecodingTest, MultiByteCharactersAnywhereInAsciiRuns) {
  for (const std::u16string character : {u"\u00E9", u"\u4E2D", u"\U0001F600"}) {
    for (const size_t length : {size_t{40}, size_t{1100}}) {
      for (size_t at = 0; at <= 40; ++at) {
        std::u16string text(length, u'a');
        text.insert(length == 40 ? at : 1000 + at, character);
        const std::string bytes = Utf16ToUtf8(text);
        ASSERT_EQ(Utf8ToUtf16(bytes), text) << length << " at " << at;
        std::u16string wide;
        ASSERT_TRUE(TryWidenAnsiUtf8(bytes, wide));
        ASSERT_EQ(wide, text) << length << " at " << at;
      }
    }
  }
}

TEST(IsAsciiTest, FindsAHighByteAnywhere) {
  for (size_t length = 0; length <= 70; ++length) {
    const std::string text(length, '\x7F');
    EXPECT_TRUE(IsAscii(text)) << length;
    for (size_t at = 0; at < length; ++at) {
      for (const char high : {'\x80', '\xFF'}) {
        std::string marked = text;
        marked[at] = high;
        ASSERT_FALSE(IsAscii(marked)) << length << " at " << at;
      }
    }
  }
}

TEST_F(AnsiTest, TryWidenAnsiUtf8AgreesWithTheCheckAndTheWideningApart) {
  std::vector<std::string> texts;
  for (int a = 0; a < 256; ++a) {
    texts.push_back(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) texts.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  const int edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  for (int lead = 0xC0; lead < 256; ++lead) {
    for (int b : edges) {
      for (int c : edges) {
        texts.push_back({static_cast<char>(lead), static_cast<char>(b), static_cast<char>(c)});
        texts.push_back({'x', static_cast<char>(lead), static_cast<char>(b), static_cast<char>(c),
                         static_cast<char>(0x80), 'y'});
      }
    }
  }
  for (const std::string& text : texts) {
    std::u16string wide;
    const bool valid = TryWidenAnsiUtf8(text, wide);
    ASSERT_EQ(valid, IsAnsiUtf8(text)) << ::testing::PrintToString(text);
    if (valid) {
      ASSERT_EQ(wide, WidenCodePage(text, kCodePageUtf8)) << ::testing::PrintToString(text);
    }
  }
}

TEST_F(AnsiTest, Cp1252EveryByteSurvivesARoundTrip) {
  ASSERT_TRUE(SetSystemAnsiCodePage(1252));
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
  ASSERT_TRUE(SetSystemAnsiCodePage(1252));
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
  // UTF-16 and UTF-32 hold no 8-bit text.
  EXPECT_FALSE(SetSystemAnsiCodePage(1200));
  EXPECT_FALSE(SetSystemAnsiCodePage(12000));
  EXPECT_EQ(SystemAnsiCodePage(), 65001u);
  EXPECT_FALSE(SetFallbackCodePage(4242));
  EXPECT_EQ(FallbackCodePage(), 1252u);
  EXPECT_TRUE(IsConvertibleCodePage(1251));
  EXPECT_TRUE(IsConvertibleCodePage(932));
  EXPECT_TRUE(IsConvertibleCodePage(65001));
  EXPECT_FALSE(IsConvertibleCodePage(1201));
  EXPECT_FALSE(IsConvertibleCodePage(0));
}

TEST_F(AnsiTest, WidenCodePageKeepsEveryByteAndFallsBackForUnknownPages) {
  EXPECT_EQ(WidenCodePage(std::string("\xc0\0\xe0", 3), 1251),
            std::u16string(u"\u0410\0\u0430", 3));
  EXPECT_EQ(WidenCodePage("\x82\xa0\x82\xa2", 932), u"\u3042\u3044");
  EXPECT_EQ(WidenCodePage("\xd0\xb6", 65001), u"\u0436");
  // A page nothing here converts is read as the fallback, 1252 unless set otherwise.
  EXPECT_EQ(WidenCodePage("\x80\xe9", 4242), u"\u20ac\u00e9");
  ASSERT_TRUE(SetFallbackCodePage(1251));
  EXPECT_EQ(WidenCodePage("\xe9", 1200), u"\u0439");
  ASSERT_TRUE(SetFallbackCodePage(kDefaultFallbackCodePage));
}

TEST_F(AnsiTest, TableWideningAgreesByteByByteAroundAsciiRuns) {
  // Runs of ASCII are widened sixteen bytes at a time where the page keeps ASCII as it is;
  // a high byte anywhere in or after such a run, and a page that maps ASCII bytes to other
  // characters (EBCDIC 037), must give what widening each byte alone gives.
  for (const uint32_t code_page : {1252u, 1251u, 37u}) {
    std::u16string by_byte[256];
    for (int b = 1; b < 256; ++b) {
      by_byte[b] = WidenCodePage(std::string(1, static_cast<char>(b)), code_page);
      ASSERT_EQ(by_byte[b].size(), 1u) << code_page << " byte " << b;
    }
    for (const size_t length : {size_t{47}, size_t{2100}}) {
      for (size_t at = 0; at <= 40; ++at) {
        std::string bytes(length, '\0');
        for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>('A' + i % 26);
        bytes[length == 47 ? at : 2040 + at] = static_cast<char>(0xC0 + at);
        std::u16string expected;
        for (const char c : bytes) expected += by_byte[static_cast<uint8_t>(c)];
        ASSERT_EQ(WidenCodePage(bytes, code_page), expected)
            << code_page << ": " << length << " at " << at;
      }
    }
  }
  EXPECT_EQ(WidenCodePage(std::string(20, '\xC1'), 37), std::u16string(20, u'A'));
}

TEST_F(AnsiTest, AsciiInMultiByteCodePagesReadsAsIconvReadsIt) {
  // Text of ASCII bytes alone (an RTF body under \ansicpg936) is widened without iconv
  // where the page reads ASCII as ASCII, giving the characters iconv gives for these pages;
  // a page whose ASCII bytes shift into other characters (ISO-2022-JP) still decodes them.
  std::string ascii;
  for (int round = 0; round < 40; ++round) {
    for (int b = 1; b < 0x80; ++b) ascii += static_cast<char>(b);
  }
  for (const uint32_t code_page : {932u, 936u, 949u, 950u, 54936u}) {
    std::u16string expected;
    for (const char c : ascii) expected += static_cast<char16_t>(static_cast<uint8_t>(c));
    EXPECT_EQ(WidenCodePage(ascii, code_page), expected) << code_page;
    EXPECT_EQ(CodePageToWide(ascii, static_cast<uint16_t>(code_page)), expected) << code_page;
  }
  // The ISO-2022 pages start in ASCII: text without their escape and shift bytes (and DEL,
  // which ISO-2022-JP does not read) is ASCII.
  std::string plain;
  for (const char c : ascii) {
    if (c != '\x0E' && c != '\x0F' && c != '\x1B' && c != '\x7F') plain += c;
  }
  for (const uint32_t code_page : {50220u, 50221u, 50222u, 50225u, 50227u}) {
    std::u16string expected;
    for (const char c : plain) expected += static_cast<char16_t>(static_cast<uint8_t>(c));
    EXPECT_EQ(WidenCodePage(plain, code_page), expected) << code_page;
    EXPECT_EQ(CodePageToWide(plain, static_cast<uint16_t>(code_page)), expected) << code_page;
  }
  EXPECT_EQ(WidenCodePage("ab\x82\xa0"
                          "cd",
                          932),
            u"ab\u3042cd");
  EXPECT_EQ(WidenCodePage("\x1b$B$3$s\x1b(B", 50220), u"\u3053\u3093");
  EXPECT_EQ(CodePageToWide("\x1b$B$3$s\x1b(B", 50220), u"\u3053\u3093");
}

// The whole text through iconv as the conversion did before the table: each byte iconv
// cannot read becomes U+FFFD and the next one is tried.
std::u16string ThroughIconv(const std::string& bytes, uint32_t code_page) {
  iconv_t cd = iconv_open("UTF-16LE", IconvNameOfCodePage(code_page));
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::u16string out;
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  while (in_left > 0) {
    char16_t units[256];
    char* to = reinterpret_cast<char*>(units);
    size_t to_left = sizeof units;
    const size_t rc = iconv(cd, &in, &in_left, &to, &to_left);
    out.append(units, (sizeof units - to_left) / 2);
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      ++in;
      --in_left;
      out += u'\xFFFD';
    }
  }
  iconv_close(cd);
  return out;
}

TEST_F(AnsiTest, DoubleBytePagesWidenThroughTheirTableAsIconvDoes) {
  // Random text of ASCII runs, pairs from the whole lead and trail range (valid, unassigned
  // and cut ones alike) and lone high bytes; each text also ends in a lead byte once.
  uint32_t x = 2463534242u;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (const uint32_t code_page : {932u, 936u, 949u, 950u, 20932u, 51949u, 54936u}) {
    int through_table = 0;
    for (int round = 0; round < 300; ++round) {
      std::string text;
      const bool sound = round % 3 != 0;  // two texts in three of assigned pairs only
      while (text.size() < 200) {
        const uint32_t r = next();
        if (r % 4 == 0) {
          text += std::string("{\\rtf1 plain ascii run} ").substr(0, 1 + r % 24);
        } else if (sound) {
          // A pair the page assigns: found by asking iconv, not by knowing the page.
          std::string pair{static_cast<char>(0x81 + (r >> 8) % 0x7E),
                           static_cast<char>(0x40 + (r >> 16) % 0xBF)};
          if (ThroughIconv(pair, code_page).find(u'\xFFFD') == std::u16string::npos &&
              ThroughIconv(pair, code_page).size() == 1) {
            text += pair;
          }
        } else {
          text += static_cast<char>(0x80 + (r >> 8) % 0x80);
          if (r & 0x10000) text += static_cast<char>((r >> 17) & 0xFF);
        }
      }
      if (round % 50 == 0) text += '\x81';
      std::u16string table;
      if (detail::WidenDoubleByte(text, code_page, table)) {
        ++through_table;
        EXPECT_EQ(table, ThroughIconv(text, code_page)) << code_page << " round " << round;
      }
      // (It reads up to the first zero byte.)
      EXPECT_EQ(CodePageToWide(text, static_cast<uint16_t>(code_page)),
                ThroughIconv(text.substr(0, text.find('\0')), code_page))
          << code_page << " round " << round;
    }
    // The sound texts (all but the few cut at their end) take the table.
    EXPECT_GE(through_table, 190) << code_page;
  }
}

TEST_F(AnsiTest, BytesTravelAsOneUnitEach) {
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  const std::u16string units = BytesToUnits(all);
  ASSERT_EQ(units.size(), 256u);
  EXPECT_EQ(units[0xff], u'\u00ff');
  EXPECT_EQ(UnitsToBytes(units), all);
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
  // An overlong form is no UTF-8: a replacement for each byte that cannot start or go on
  // with a sequence.
  EXPECT_EQ(Utf8ToUtf16("\xc0\x80"), u"\ufffd\ufffd");
  // Standard UTF-8 has no surrogates: the three-byte form of one is replaced.
  EXPECT_EQ(Utf8ToUtf16("\xed\xa0\x80"), u"\ufffd\ufffd\ufffd");
}

// The callers' UTF-8: exact bytes, and back to the same text, for every kind of text a
// message can hold, damaged ones included.
TEST_F(AnsiTest, CallersUtf8IsExactAndLossless) {
  struct Case {
    std::u16string text;
    std::string utf8;
  };
  const Case cases[] = {
      {u"", ""},
      {u"plain", "plain"},
      {u"review \u2013 agenda", "review \xe2\x80\x93 agenda"},
      {u"\u00e9\u0416\u4f1a", "\xc3\xa9\xd0\x96\xe4\xbc\x9a"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      // Surrogates that stand alone keep their own three bytes: at the end, at the start,
      // between other characters, and a low one before a high one (no pair).
      {u"x" + std::u16string(1, u'\xd800'), "x\xed\xa0\x80"},
      {std::u16string(1, u'\xdfff') + u"y", "\xed\xbf\xbfy"},
      {std::u16string(1, u'\xdc00') + std::u16string(1, u'\xd800'), "\xed\xb0\x80\xed\xa0\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUtf8(c.text), c.utf8);
    EXPECT_EQ(FromUtf8(c.utf8), c.text);
  }
}

TEST_F(AnsiTest, CallersUtf8DoesNotFollowTheAnsiCodePage) {
  for (uint32_t code_page : {1252u, 1251u, 932u}) {
    ASSERT_TRUE(SetSystemAnsiCodePage(code_page));
    EXPECT_EQ(ToUtf8(u"\u20ac\u0416"), "\xe2\x82\xac\xd0\x96") << code_page;
    EXPECT_EQ(FromUtf8("\xe2\x82\xac\xd0\x96"), u"\u20ac\u0416") << code_page;
  }
  // The library's own 8-bit text does follow it.
  EXPECT_NE(NarrowAnsi(u"\u20ac"), ToUtf8(u"\u20ac"));
}

TEST_F(AnsiTest, CallersUtf8ReplacesBytesThatAreNoUtf8) {
  EXPECT_EQ(FromUtf8("a\xc3"), u"a\ufffd");          // cut short at the end
  EXPECT_EQ(FromUtf8("\xe2\x82x"), u"\ufffdx");      // cut short before a character
  EXPECT_EQ(FromUtf8("\xc0\x80"), u"\ufffd\ufffd");  // overlong
  EXPECT_EQ(FromUtf8("\xff"), u"\ufffd");
}

}  // namespace
}  // namespace kx
