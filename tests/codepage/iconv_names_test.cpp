// The Windows code page -> iconv name map, and one round trip per family of code pages
// through the platform conversions.
#include <gtest/gtest.h>
#include <iconv.h>

#include <set>
#include <string>

#include "codepage/KXMsgCP.h"
#include "platform/ansi.h"

namespace kx {
namespace {

bool IconvOpens(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

TEST(IconvNamesTest, EveryNameOpensInBothDirections) {
  int count = 0;
  for (uint32_t code_page = 0; code_page <= 0xFFFF; ++code_page) {
    const char* name = IconvNameOfCodePage(code_page);
    if (name == nullptr) continue;
    ++count;
    EXPECT_TRUE(IconvOpens("UTF-16LE", name)) << code_page << " " << name;
    EXPECT_TRUE(IconvOpens(name, "UTF-16LE")) << code_page << " " << name;
  }
  EXPECT_GT(count, 100);
}

// The registry rows we have no converter for, spelled out so that a change is a decision.
TEST(IconvNamesTest, RegistryRowsWithoutAConverter) {
  const std::set<int32_t> expected = {720,   10001, 10002, 10003, 10004, 10005, 10006, 10008,
                                      10010, 10021, 10081, 10082, 20000, 20001, 20002, 20003,
                                      20004, 20005, 20105, 20107, 20108, 20833, 20838, 20924,
                                      29001, 52936, 57002, 57003, 57004, 57005, 57006, 57007,
                                      57008, 57009, 57010, 57011};
  std::set<int32_t> missing;
  for (const TMsgCodePageData& row : MsgCodePages) {
    if (IconvNameOfCodePage(static_cast<uint32_t>(row.CodePage)) == nullptr) {
      missing.insert(row.CodePage);
    }
  }
  EXPECT_EQ(missing, expected);
}

TEST(IconvNamesTest, UnknownCodePages) {
  for (uint32_t code_page : {0u, 1u, 42u, 1259u, 9999u, 65002u, 70000u}) {
    EXPECT_EQ(IconvNameOfCodePage(code_page), nullptr) << code_page;
  }
}

// Text -> code page bytes -> text, with the bytes checked where they are well known.
TEST(IconvNamesTest, RoundTripPerFamily) {
  const struct {
    uint16_t code_page;
    std::u16string text;
    std::string bytes;  // empty: not checked
  } cases[] = {
      // Single-byte, ASCII-based and EBCDIC
      {1251, u"\u041F\u0440\u0438\u0432\u0435\u0442", "\xCF\xF0\xE8\xE2\xE5\xF2"},
      {866, u"\u041F\u0440\u0438", "\x8F\xE0\xA8"},
      {20866, u"\u041F\u0440\u0438", "\xF0\xD2\xC9"},
      {21866, u"\u0404\u0456", "\xB4\xA6"},
      {1253, u"\u03A9\u03B1", "\xD9\xE1"},
      {874, u"\u20AC\u0E01", "\x80\xA1"},
      {28605, u"\u20AC", "\xA4"},
      {10000, u"\u00E9\u2122", "\x8E\xAA"},
      {10007, u"\u0416", "\x86"},
      {10029, u"\u0104", "\x84"},
      {37, u"Hello", "\xC8\x85\x93\x93\x96"},
      {1140, u"\u20AC", "\x9F"},
      {20273, u"\u00C4", "\x4A"},
      {20106, u"\u00C4\u00DF", "\x5B\x7E"},
      {20127, u"plain", "plain"},
      {20269, u"\u00E9", "\xC2\x65"},
      // Double-byte
      {932, u"\u65E5\u672C\u8A9E\uFF71", "\x93\xFA\x96\x7B\x8C\xEA\xB1"},
      {936, u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},
      {949, u"\uD55C\uAD6D", "\xC7\xD1\xB1\xB9"},
      {950, u"\u4E2D\u6587", "\xA4\xA4\xA4\xE5"},
      {1361, u"\uD55C", ""},
      {54936, u"\u4E2D\U0001F600", ""},
      // EUC
      {20932, u"\u65E5\u672C", "\xC6\xFC\xCB\xDC"},
      {51932, u"\u65E5\u672C", "\xC6\xFC\xCB\xDC"},
      {51936, u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},
      {51949, u"\uD55C\uAD6D", "\xC7\xD1\xB1\xB9"},
      {20949, u"\uD55C\uAD6D", "\xC7\xD1\xB1\xB9"},
      // ISO 2022
      {50220, u"\u65E5\u672C", "\x1B$BF|K\\\x1B(B"},
      {50221, u"\uFF71", "\x1B(I1\x1B(B"},
      {50222, u"a\u65E5", "a\x1B$BF|\x1B(B"},
      {50225, u"\uD55C", ""},
      // UTF-16 without zero bytes in its encoding; UTF-7 and UTF-8
      {1200, u"\u4E2D\u6587", "\x2D\x4E\x87\x65"},
      {1201, u"\u4E2D\u6587", "\x4E\x2D\x65\x87"},
      {65000, u"Gr\u00FC\u00DFe", "Gr+APwA3w-e"},
      {65001, u"\u00E9\u4E2D", "\xC3\xA9\xE4\xB8\xAD"},
  };
  for (const auto& c : cases) {
    const std::string bytes = WideToCodePage(c.text, c.code_page);
    ASSERT_FALSE(bytes.empty()) << c.code_page;
    if (!c.bytes.empty()) {
      EXPECT_EQ(bytes, c.bytes) << c.code_page;
    }
    EXPECT_EQ(CodePageToWide(bytes, c.code_page), c.text) << c.code_page;
  }
}

// Conversions reuse what earlier ones of the same thread opened: a text that leaves its
// converter shifted into JIS X 0208 (no closing escape), or that is cut inside a
// character, must not change how the next text of that code page reads.
TEST(IconvNamesTest, EachConversionStartsInTheInitialState) {
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(CodePageToWide("\x1B$BF|", 50220), u"\u65E5") << round;
    EXPECT_EQ(CodePageToWide("F|", 50220), u"F|") << round;
    EXPECT_EQ(CodePageToWide("\x93", 932), u"\uFFFD") << round;
    EXPECT_EQ(CodePageToWide("\xFA", 932), u"\uFFFD") << round;
    EXPECT_EQ(WideToCodePage(u"\u65E5", 50220), "\x1B$BF|\x1B(B") << round;
    EXPECT_EQ(WideToCodePage(u"F|", 50220), "F|") << round;
  }
}

// UTF-32 text always holds zero bytes, and the platform conversion stops at the first
// zero byte: it can be written but not read back through this path.
TEST(IconvNamesTest, Utf32EncodesButStopsAtTheFirstZeroByte) {
  EXPECT_EQ(WideToCodePage(u"\u4E2D", 12000), std::string("\x2D\x4E\0\0", 4));
  EXPECT_EQ(WideToCodePage(u"\u4E2D", 12001), std::string("\0\0\x4E\x2D", 4));
  EXPECT_EQ(CodePageToWide(std::string("\0\0\x4E\x2D", 4), 12001), u"");
}

}  // namespace
}  // namespace kx
