// The code page registry, charset conversion and the Cyrillic fallback tables.
#include <gtest/gtest.h>
#include <iconv.h>

#include <sstream>
#include <string>
#include <vector>

#include "codepage/KXMsgCP.h"
#include "platform/ansi.h"

namespace kx {
namespace {

// The registry as it must read, row by row: code page and the name exactly as written.
constexpr const char* kExpectedRows =
    "37 IBM037; 437 IBM437; 500 IBM500; 708 ASMO-708; 720 DOS-720; 737 ibm737; 775 ibm775; "
    "850 ibm850; 852 ibm852; 855 IBM855; 857 ibm857; 858 IBM00858; 860 IBM860; 861 ibm861; "
    "862 DOS-862; 863 IBM863; 864 IBM864; 865 IBM865; 866 cp866; 869 ibm869; 870 IBM870; "
    "874 windows-874; 875 cp875; 932 shift_jis; 936 gb2312; 949 ks_c_5601-1987; 950 big5; "
    "1026 IBM1026; 1047 IBM01047; 1140 IBM01140; 1141 IBM01141; 1142 IBM01142; "
    "1143 IBM01143; 1144 IBM01144; 1145 IBM01145; 1146 IBM01146; 1147 IBM01147; "
    "1148 IBM01148; 1149 IBM01149; 1200 utf-16; 1201 unicodeFFFE; 1250 windows-1250; "
    "1251 windows-1251; 1252 Windows-1252; 1253 windows-1253; 1254 windows-1254; "
    "1255 windows-1255; 1256 windows-1256; 1257 windows-1257; 1258 windows-1258; "
    "1361 Johab; 10000 macintosh; 10001 x-mac-japanese; 10002 x-mac-chinesetrad; "
    "10003 x-mac-korean; 10004 x-mac-arabic; 10005 x-mac-hebrew; 10006 x-mac-greek; "
    "10007 x-mac-cyrillic; 10008 x-mac-chinesesimp; 10010 x-mac-romanian; "
    "10017 x-mac-ukrainian; 10021 x-mac-thai; 10029 x-mac-ce; 10079 x-mac-icelandic; "
    "10081 x-mac-turkish; 10082 x-mac-croatian; 12000 utf-32; 12001 utf-32BE; "
    "20000 x-Chinese-CNS; 20001 x-cp20001; 20002 x-Chinese-Eten; 20003 x-cp20003; "
    "20004 x-cp20004; 20005 x-cp20005; 20105 x-IA5; 20106 x-IA5-German; "
    "20107 x-IA5-Swedish; 20108 x-IA5-Norwegian; 20127 us-ascii; 20261 x-cp20261; "
    "20269 x-cp20269; 20273 IBM273; 20277 IBM277; 20278 IBM278; 20280 IBM280; "
    "20284 IBM284; 20285 IBM285; 20290 IBM290; 20297 IBM297; 20420 IBM420; 20423 IBM423; "
    "20424 IBM424; 20833 x-EBCDIC-KoreanExtended; 20838 IBM-Thai; 20866 koi8-r; "
    "20871 IBM871; 20880 IBM880; 20905 IBM905; 20924 IBM00924; 20932 EUC-JP; "
    "20936 x-cp20936; 20949 x-cp20949; 21025 cp1025; 21866 koi8-u; 28591 iso-8859-1; "
    "28592 iso-8859-2; 28593 iso-8859-3; 28594 iso-8859-4; 28595 iso-8859-5; "
    "28596 iso-8859-6; 28597 iso-8859-7; 28598 iso-8859-8; 28599 iso-8859-9; "
    "28603 iso-8859-13; 28605 iso-8859-15; 29001 x-Europa; 38598 iso-8859-8-i; "
    "50220 iso-2022-jp; 50221 csISO2022JP; 50222 iso-2022-jp; 50225 iso-2022-kr; "
    "50227 x-cp50227; 51932 euc-jp; 51936 EUC-CN; 51949 euc-kr; 52936 hz-gb-2312; "
    "54936 GB18030; 57002 x-iscii-de; 57003 x-iscii-be; 57004 x-iscii-ta; 57005 x-iscii-te; "
    "57006 x-iscii-as; 57007 x-iscii-or; 57008 x-iscii-ka; 57009 x-iscii-ma; "
    "57010 x-iscii-gu; 57011 x-iscii-pa; 65000 utf-7; 65001 utf-8";

// Each row is cut at ";" and read with >>, which skips the blank left in front of the number. The
// second row, " 437 IBM437", gives 437 and "IBM437". This works because no name contains a blank;
// one that did would be cut at it.
TEST(CodePageRegistryTest, HoldsTheRowsInOrderAndSpelledAsWritten) {
  std::vector<std::pair<int32_t, std::string>> expected;
  std::stringstream rows(kExpectedRows);
  std::string row;
  while (std::getline(rows, row, ';')) {
    std::stringstream fields(row);
    int32_t code_page = 0;
    std::string name;
    fields >> code_page >> name;
    expected.emplace_back(code_page, name);
  }
  // These two must stop the test when they fail: the loop below runs to expected.size() and
  // indexes MsgCodePages with it, so a shorter registry would be read past its end.
  ASSERT_EQ(expected.size(), 140u);
  ASSERT_EQ(kMsgCodePageCount, 140);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(MsgCodePages[i].CodePage, expected[i].first) << "row " << i;
    // Compares letter case as well. The registry mixes spellings such as "ibm737" and "IBM855",
    // and CodePageToCharset hands them out as they stand.
    EXPECT_STREQ(MsgCodePages[i].Name, expected[i].second.c_str()) << "row " << i;
  }
}

// Lookup by name ignores letter case and takes the first matching row. "iso-2022-jp" stands at
// both 50220 and 50222 and gives 50220, so moving rows can change results. When no row matches,
// the text after "windows-" has to be a number as a whole: "windows-9999" gives 9999, but
// "WINDOWS-874x" gives 0 and not 874.
TEST(CodePageRegistryTest, CharsetToCodePage) {
  const struct {
    const char* name;
    int32_t code_page;
  } cases[] = {
      {"utf-8", 65001},
      {"UTF-8", 65001},
      {"Windows-1252", 1252},
      {"WINDOWS-1252", 1252},
      {"koi8-r", 20866},
      // The first row wins: both spellings of EUC-JP give 20932, not 51932.
      {"EUC-JP", 20932},
      {"euc-jp", 20932},
      {"iso-2022-jp", 50220},
      // Names outside the registry: the number after "WINDOWS-", else 0.
      {"windows-9999", 9999},
      {"WINDOWS-874x", 0},
      {"windows-", 0},
      {"WINDOWS-", 0},
      {"latin-x", 0},
      {"", 0},
      // Not trimmed: quotes and blanks are the caller's to strip.
      {" utf-8", 0},
      {"\"utf-8\"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CharsetToCodePage(c.name), c.code_page) << c.name;
  }
}

// The reverse lookup goes by number, so it reaches rows that a name lookup can't. 51932 gives
// "euc-jp", yet CharsetToCodePage turns that name into 20932; a round trip is therefore not the
// identity for repeated names. A number without a row is written after "windows-", sign included,
// so -1 gives "windows--1".
TEST(CodePageRegistryTest, CodePageToCharset) {
  const struct {
    int32_t code_page;
    const char* name;
  } cases[] = {
      {51932, "euc-jp"},      {20932, "EUC-JP"},      {50222, "iso-2022-jp"},
      {1252, "Windows-1252"}, {1251, "windows-1251"}, {65001, "utf-8"},
      {0, "windows-0"},       {9999, "windows-9999"}, {-1, "windows--1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CodePageToCharset(c.code_page), c.name) << c.code_page;
  }
}

// ---------------------------------------------------------------------------------------
// ConvertCharset and the default conversions

// Encoded bytes as ConvertCharset takes and gives them: one unit per byte.
std::u16string Widened(std::string_view bytes) { return BytesToUnits(bytes); }

// The text holds U+20AC and U+0416, which don't fit into one byte. That they survive shows that
// iso-8859-1 skips conversion altogether instead of converting and losing them. The second loop
// sends an empty value down each route: the UTF-8 codec, registry names, a Cyrillic table name and
// an unknown name.
TEST(ConvertCharsetTest, Iso88591AndEmptyValuesPassUnchanged) {
  const std::u16string text = u"caf\u00E9 \u20AC \u0416";
  for (const char* name : {"iso-8859-1", "ISO-8859-1", "Iso-8859-1"}) {
    for (bool encode : {true, false}) {
      // ConvertCharset changes its argument in place, so each direction starts from a fresh copy.
      std::u16string value = text;
      ConvertCharset(name, encode, value);
      EXPECT_EQ(value, text) << name << " " << encode;
    }
  }
  for (const char* name : {"utf-8", "koi8-r", "x-1251", "windows-1251", "bogus"}) {
    for (bool encode : {true, false}) {
      std::u16string value;
      ConvertCharset(name, encode, value);
      EXPECT_TRUE(value.empty()) << name;
    }
  }
}

// Encoding turns the single unit U+00E9 into two units, 00C3 and 00A9, one for each byte. The
// decoding call then works on that result, so the order of the two calls matters.
TEST(ConvertCharsetTest, Utf8UsesTheOwnCodecInAnyLetterCase) {
  for (const char* name : {"utf-8", "UTF-8", "Utf-8"}) {
    std::u16string value = u"\u00E9";
    ConvertCharset(name, true, value);
    EXPECT_EQ(value, Widened("\xC3\xA9")) << name;
    ConvertCharset(name, false, value);
    EXPECT_EQ(value, u"\u00E9") << name;

    // C3 announces a two-byte sequence, but 28 is no continuation byte. The whole value becomes
    // empty; no part of it is kept.
    std::u16string broken = Widened("\xC3\x28");
    ConvertCharset(name, false, broken);
    EXPECT_EQ(broken, u"") << name;
  }
}

// Two different byte strings decode to the same text, which shows that the name picks the code
// page. The letter case of the name doesn't matter here either.
TEST(ConvertCharsetTest, RegistryNamesGoThroughThePlatform) {
  // "Привет" in KOI8-R and in windows-1251.
  const std::string koi8 = "\xF0\xD2\xC9\xD7\xC5\xD4";
  const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
  const std::u16string text = u"\u041F\u0440\u0438\u0432\u0435\u0442";
  const struct {
    const char* name;
    const std::string& bytes;
  } cases[] = {{"koi8-r", koi8}, {"KOI8-R", koi8}, {"windows-1251", cp1251}};
  for (const auto& c : cases) {
    std::u16string value = Widened(c.bytes);
    ConvertCharset(c.name, false, value);
    EXPECT_EQ(value, text) << c.name;
    // Encodes what the decoding call above left in value, so a wrong decode shows up in this check
    // too.
    ConvertCharset(c.name, true, value);
    EXPECT_EQ(value, Widened(c.bytes)) << c.name;
  }
}

TEST(ConvertCharsetTest, ZeroByteEndsPlatformConversionButNotTheUtf8Codec) {
  // The length 5 is needed because a string built from the bare literal would already end at the
  // zero byte, and the test would prove nothing.
  std::u16string value = Widened(std::string("ab\0cd", 5));
  ConvertCharset("windows-1251", false, value);
  EXPECT_EQ(value, u"ab");

  value = Widened(std::string("ab\0cd", 5));
  ConvertCharset("utf-8", false, value);
  EXPECT_EQ(value, std::u16string(u"ab\0cd", 5));
}

// Names that match no registry row are searched for a Cyrillic marker and translated byte by byte.
// With "X-1251", C0 becomes 80 (C0 - 40). The encode flag makes no difference on this route: both
// directions apply the same table, so converting there and back doesn't restore the input. Without
// a marker the bytes stay as they are.
TEST(ConvertCharsetTest, NamesOutsideTheRegistryUseTheCyrillicTablesOrNothing) {
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      // "X-1251": windows-1251 to code page 866; ASCII stays.
      {"X-1251", "Ab\xC0", "Ab\x80"},
      {"x-1251", "\xE0\xF0\xA8", "\xA0\xE0\xF0"},
      // A name that merely contains KOI8-R.
      {"x-koi8-r", "z\xE1", "z\xC0"},
      {"x-KOI8-U", "\xA4\xB6\xE1", "\xBA\xB2\xC0"},
      // windows-9999 is no registry row and carries no Cyrillic marker.
      {"windows-9999", "\xC0\xE1\xFF", "\xC0\xE1\xFF"},
      {"latin-x", "\x80\x81", "\x80\x81"},
  };
  for (const auto& c : cases) {
    for (bool encode : {false, true}) {
      std::u16string value = Widened(c.in);
      ConvertCharset(c.name, encode, value);
      EXPECT_EQ(value, Widened(c.out)) << c.name << " " << encode;
    }
  }
}

// Both names are registry rows (10001 and 57002), so the Cyrillic tables are not tried. The result
// is empty text, unlike for an unknown name, which leaves the value unchanged. A caller that needs
// the source text must keep its own copy.
TEST(ConvertCharsetTest, CodePagesWithoutAConverterGiveEmptyText) {
  std::u16string value = u"abc";
  ConvertCharset("x-mac-japanese", false, value);
  EXPECT_EQ(value, u"");
  value = u"abc";
  ConvertCharset("x-iscii-de", true, value);
  EXPECT_EQ(value, u"");
}

// The two functions are inverses on text that both sides can hold. They work in place on 8-bit
// strings: the library's ANSI text on one side, the charset's bytes on the other. With ANSI set to
// 65001, U+00E9 enters as C3 A9 and leaves as E9 for iso-8859-1; with 1252 it enters as E9
// already.
TEST(DefaultConvertTest, AnsiTextToAndFromCharsetBytes) {
  const struct {
    const char* charset;
    std::u16string text;
    std::string encoded;  // the text in the charset
  } cases[] = {
      {"utf-8", u"caf\u00e9", "caf\xC3\xA9"},  {"UTF-8", u"\u20ac", "\xE2\x82\xAC"},
      {"iso-8859-1", u"caf\u00e9", "caf\xE9"}, {"iso-8859-15", u"\u20ac", "\xA4"},
      {"ibm850", u"\u00e9", "\x82"},           {"IBM037", u"Hi", "\xC8\x89"},
  };
  // The same whatever the library's 8-bit text encoding, as long as it holds the text.
  for (const uint32_t ansi : {65001u, 1252u}) {
    // The ANSI code page is a setting shared with NarrowAnsi and both conversions, so it has to be
    // set before value is built.
    ASSERT_TRUE(SetSystemAnsiCodePage(ansi));
    for (const auto& c : cases) {
      std::string value = NarrowAnsi(c.text);
      DefaultConvertToCodepage(nullptr, c.charset, value);
      EXPECT_EQ(value, c.encoded) << c.charset << " " << ansi;
      // value still holds the encoded bytes from the call above, so this completes the round trip.
      DefaultConvertFromCodepage(nullptr, c.charset, value);
      EXPECT_EQ(value, NarrowAnsi(c.text)) << c.charset << " " << ansi;
    }
  }
  // The setting outlasts this test. Those that follow expect the UTF-8 default, for example the
  // first check of the next one.
  ASSERT_TRUE(SetSystemAnsiCodePage(kDefaultAnsiCodePage));
}

// The first conversion leaves the bytes unchanged, so the second starts from the same UTF-8 text.
// Under 1252 the letter has no counterpart, and its two bytes turn into a single "?".
TEST(DefaultConvertTest, CharactersTheAnsiCodePageLacksBecomeQuestionMarks) {
  std::string value = "\xD0\x96 ok";  // UTF-8 for the Cyrillic letter Zhe
  DefaultConvertFromCodepage(nullptr, "utf-8", value);
  EXPECT_EQ(value, "\xD0\x96 ok");  // the library's 8-bit text is UTF-8 by default
  ASSERT_TRUE(SetSystemAnsiCodePage(1252));
  DefaultConvertFromCodepage(nullptr, "utf-8", value);
  EXPECT_EQ(value, "? ok");
  ASSERT_TRUE(SetSystemAnsiCodePage(kDefaultAnsiCodePage));
}

TEST(DefaultConvertTest, FitsTheHookType) {
  // A host can install the default conversions as its hook.
  TKXMSGConvertCodepage hook = DefaultConvertFromCodepage;
  // Three bytes become six, two for each Cyrillic letter, because the ANSI side is UTF-8 by
  // default. The test sets no code page itself and so relies on the tests before it to restore the
  // default.
  std::string value = "\xF0\xD2\xC9";  // KOI8-R
  hook(nullptr, "koi8-r", value);
  EXPECT_EQ(value, "\xD0\x9F\xD1\x80\xD0\xB8");
}

// ---------------------------------------------------------------------------------------
// UTF-8 codec

TEST(Utf8CodecTest, Encode) {
  // The rows sit on both sides of each length limit. U+07FF fills the 11 bits of two bytes, giving
  // DF BF; U+0800 needs a twelfth bit and so takes three, E0 A0 80.
  const struct {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"", ""},
      {u"A", "A"},
      {std::u16string(1, u'\0'), std::string(1, '\0')},
      {u"\u007F", "\x7F"},
      {u"\u0080", "\xC2\x80"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u07FF", "\xDF\xBF"},
      {u"\u0800", "\xE0\xA0\x80"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\uFFFF", "\xEF\xBF\xBF"},
      // A surrogate pair is one character, four bytes; a half on its own keeps three.
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, u'\xD83D') + u"x", "\xED\xA0\xBDx"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeUtf8Text(c.text), c.bytes);
}

TEST(Utf8CodecTest, Decode) {
  const struct {
    // A literal is split after a hex escape where the next character is itself a hex digit: in
    // "\xA9abcdefgh" the escape would also swallow the letters a to f.
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"", u""},
      {"plain ascii text, long enough for the fast path",
       u"plain ascii text, long enough for "
       u"the fast path"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"12345678\xC3\xA9"
       "abcdefgh",
       u"12345678\u00E9abcdefgh"},
      // Overlong forms are accepted.
      {"\xC0\xAF", u"/"},
      {"\xE0\x80\x80", std::u16string(1, u'\0')},
      // A lead byte that is really a continuation byte still starts a sequence: 0x80..0x9F
      // a two-byte one, 0xA0..0xBF a three-byte one.
      {"\x80\x80", std::u16string(1, u'\0')},
      {"\xA1\x81\x82", u"\u1042"},
      // Four-byte forms are characters beyond the 16-bit range; an F0 lead without three
      // continuation bytes still starts a three-byte sequence.
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xF0\x9F\x98\x80"
       "b",
       u"a\U0001F600b"},
      {"\xF0\x9F\x98", u"\u07D8"},
      // Surrogate halves come back as they were written.
      {"\xED\xA0\xBD\xED\xB8\x80", u"\U0001F600"},
  };
  // For A1 81 82 the lead gives 1 << 12, the next byte 1 << 6 and the last 2, which makes 1042.
  // For F0 9F 98, read as three bytes, it is 0, 1F << 6 and 18, which makes 07D8.
  for (const auto& c : cases) EXPECT_EQ(DecodeUtf8Text(c.bytes), c.text) << c.bytes;
}

// One bad sequence discards the whole text, including good characters in front of it: "ok\xFF"
// doesn't give "ok". The decoder doesn't resume at the next lead byte either, so C3 C3 A9 is
// rejected although its last two bytes are valid.
TEST(Utf8CodecTest, MalformedOrTruncatedGivesEmptyText) {
  for (const std::string bytes : {"\xC3\x28", "abc\xC3", "abc\xE2\x82", "\xE2\x28\xA1",
                                  "\xE2\x82\x28", "ok\xFF", "\xC3\xC3\xA9"}) {
    EXPECT_EQ(DecodeUtf8Text(bytes), u"") << bytes;
  }
}

TEST(Utf8CodecTest, EveryUnitRoundTrips) {
  std::u16string all;
  // The counter is wider than char16_t, which would wrap at FFFF and never end the loop. The
  // ascending order puts DBFF next to DC00, forming one surrogate pair; the other halves stand
  // alone and take three bytes each.
  for (uint32_t u = 1; u <= 0xFFFF; ++u) all.push_back(static_cast<char16_t>(u));
  EXPECT_EQ(DecodeUtf8Text(EncodeUtf8Text(all)), all);
}

// The in-place decoder must give what decoding and then narrowing give, across the
// pieces it works in, and leave rejected bytes alone.
TEST(Utf8CodecTest, DecodingToAnsiInPlaceMatchesDecodeThenNarrow) {
  // The repeated unit is 10 bytes long and mixes one-, two- and three-byte sequences, so the text
  // reaches well past the edge at 65536 that the next two strings aim for.
  std::string long_mixed;
  while (long_mixed.size() < 200000) long_mixed += "ab\xC3\xA9\xE2\x82\xAC\xD0\x96 ";
  std::string straddling(65535, 'x');  // a three-byte sequence across the first piece's end
  straddling += "\xE2\x82\xAC tail";
  // The first half fills bytes 65533 to 65535 and the second starts at 65536. Narrowing each piece
  // by itself would see two lone halves instead of one character.
  std::string pair_at_edge(65533, 'y');  // a surrogate pair whose halves fall in two pieces
  pair_at_edge += "\xED\xA0\xBD\xED\xB8\x80 end";
  // 1252 and 1251 are single-byte pages that cover different letters of the samples; 932 also has
  // two-byte characters, so output lengths differ between the pages.
  for (uint32_t code_page : {1252u, 1251u, 932u}) {
    ASSERT_TRUE(SetSystemAnsiCodePage(code_page));
    for (const std::string& bytes :
         {std::string(), std::string("plain ascii"), std::string("caf\xC3\xA9 \xD0\x96"),
          long_mixed, straddling, pair_at_edge}) {
      std::string converted = bytes;
      EXPECT_TRUE(DecodeUtf8ToAnsi(converted)) << code_page;
      EXPECT_EQ(converted, NarrowAnsi(DecodeUtf8Text(bytes))) << code_page << " " << bytes.size();
    }
    // On failure the function returns false and the string keeps its bytes, whereas DecodeUtf8Text
    // gives empty text for the same input.
    for (const std::string malformed : {"\xC3\x28", "abc\xE2\x82", "ok\xFF"}) {
      std::string kept = malformed;
      EXPECT_FALSE(DecodeUtf8ToAnsi(kept));
      EXPECT_EQ(kept, malformed);
    }
  }
  SetSystemAnsiCodePage(1252);
}

// ---------------------------------------------------------------------------------------
// Cyrillic tables

TEST(CyrillicTablesTest, TableOfName) {
  // The marker may stand anywhere in the name, in any letter case. "KOI8-RU" contains "KOI8-R" but
  // not "KOI8-U", so it gets the KOI8-R table; a bare "koi8" lacks the deciding letter and gets
  // none.
  const struct {
    const char* name;
    TCyrillicTable table;
  } cases[] = {
      {"windows-1251", ctWin1251}, {"X-1251", ctWin1251},
      {"x-1251", ctWin1251},       {"my-windows-1251-ish", ctWin1251},
      {"koi8-r", ctKoi8R},         {"x-koi8-r", ctKoi8R},
      {"KOI8-RU", ctKoi8R},        {"koi8-u", ctKoi8U},
      {"x-Koi8-U", ctKoi8U},       {"koi8", ctNone},
      {"utf-8", ctNone},           {"", ctNone},
  };
  for (const auto& c : cases) EXPECT_EQ(CyrillicTableOf(c.name), c.table) << c.name;
}

TEST(CyrillicTablesTest, NoneIsTheIdentityAndAsciiStaysEverywhere) {
  for (int b = 0; b < 256; ++b) EXPECT_EQ(CyrillicTables[ctNone][b], b);
  for (TCyrillicTable t : {ctWin1251, ctKoi8R, ctKoi8U}) {
    for (int b = 0; b < 0x80; ++b) EXPECT_EQ(CyrillicTables[t][b], b) << int{t};
  }
}

TEST(CyrillicTablesTest, Win1251ToCp866) {
  // Expected values for 80 to BF, indexed by b - 80. Byte A8 is entry 28 and gives F0, as in the
  // "x-1251" case of the conversion test above.
  const uint8_t upper[64] = {0x3F, 0x3F, 0x27, 0x3F, 0x22, 0x3A, 0xC5, 0xD8, 0x3F, 0x25, 0x3F,
                             0x3C, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x27, 0x27, 0x22, 0x22, 0x07,
                             0x2D, 0x2D, 0x3F, 0x54, 0x3F, 0x3E, 0x3F, 0x3F, 0x3F, 0x3F, 0xFF,
                             0xF6, 0xF7, 0x3F, 0xFD, 0x3F, 0xB3, 0x15, 0xF0, 0x63, 0xF2, 0x3C,
                             0xBF, 0x2D, 0x52, 0xF4, 0xF8, 0x2B, 0x49, 0x69, 0x3F, 0xE7, 0x14,
                             0xFA, 0xF1, 0xFC, 0xF3, 0x3E, 0x3F, 0x3F, 0x3F, 0xF5};
  for (int b = 0x80; b < 0xC0; ++b) EXPECT_EQ(CyrillicTables[ctWin1251][b], upper[b - 0x80]);
  // From C0 on plain arithmetic is enough, but in two steps: C0 to EF move down by 40 (EF gives
  // AF) and F0 to FF by 10 (F0 gives E0). Code page 866 keeps its box drawing characters between
  // the two runs.
  for (int b = 0xC0; b < 0xF0; ++b) EXPECT_EQ(CyrillicTables[ctWin1251][b], b - 0x40);
  for (int b = 0xF0; b < 0x100; ++b) EXPECT_EQ(CyrillicTables[ctWin1251][b], b - 0x10);
}

// This table leads to windows-1251, while ctWin1251 leads on to code page 866. Below C0 only A3
// and B3 change. From C0 up the two halves trade places, because KOI8-R puts small letters before
// capitals: C0 gives FE, and E1, entry 21, gives C0.
TEST(CyrillicTablesTest, Koi8RToWin1251) {
  const uint8_t letters[64] = {0xFE, 0xE0, 0xE1, 0xF6, 0xE4, 0xE5, 0xF4, 0xE3, 0xF5, 0xE8, 0xE9,
                               0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xFF, 0xF0, 0xF1, 0xF2, 0xF3,
                               0xE6, 0xE2, 0xFC, 0xFB, 0xE7, 0xF8, 0xFD, 0xF9, 0xF7, 0xFA, 0xDE,
                               0xC0, 0xC1, 0xD6, 0xC4, 0xC5, 0xD4, 0xC3, 0xD5, 0xC8, 0xC9, 0xCA,
                               0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xDF, 0xD0, 0xD1, 0xD2, 0xD3, 0xC6,
                               0xC2, 0xDC, 0xDB, 0xC7, 0xD8, 0xDD, 0xD9, 0xD7, 0xDA};
  for (int b = 0; b < 0xC0; ++b) {
    const int expected = b == 0xA3 ? 0xB8 : b == 0xB3 ? 0xA8 : b;
    EXPECT_EQ(CyrillicTables[ctKoi8R][b], expected) << b;
  }
  for (int b = 0xC0; b < 0x100; ++b) EXPECT_EQ(CyrillicTables[ctKoi8R][b], letters[b - 0xC0]);
}

// The KOI8-U table agrees with glibc's KOI8-U -> CP1251 for every byte that has a
// counterpart, and leaves the others (box drawing and the like) as they are.
TEST(CyrillicTablesTest, Koi8UAgreesWithIconv) {
  // iconv_open takes the target charset first and the source second. It reports failure as -1, not
  // as a null pointer.
  iconv_t cd = iconv_open("CP1251", "KOI8-U");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int mapped = 0;
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    char out = 0;
    char* in_ptr = &in;
    char* out_ptr = &out;
    size_t in_left = 1;
    size_t out_left = 1;
    // A call without buffers puts the descriptor back into its initial state, so a byte that
    // failed can't affect the next one. The pointers and counts are set anew for each byte because
    // iconv moves them forward.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    if (rc == static_cast<size_t>(-1)) {
      EXPECT_EQ(CyrillicTables[ctKoi8U][b], b) << "unmapped byte " << b;
    } else {
      // The cast is needed where char is signed: C0 would otherwise compare as -64 against an
      // unsigned table entry.
      EXPECT_EQ(CyrillicTables[ctKoi8U][b], static_cast<uint8_t>(out)) << "byte " << b;
      ++mapped;
    }
  }
  iconv_close(cd);
  // Guards against an empty success. If iconv rejected nearly everything, the loop would mostly
  // check that bytes stay unchanged; 128 ASCII bytes and 64 letters are the least to expect.
  EXPECT_GT(mapped, 128 + 64);
  // The Ukrainian letters, spelled out.
  const std::pair<int, int> ukrainian[] = {{0xA4, 0xBA}, {0xA6, 0xB3}, {0xA7, 0xBF}, {0xAD, 0xB4},
                                           {0xB4, 0xAA}, {0xB6, 0xB2}, {0xB7, 0xAF}, {0xBD, 0xA5}};
  for (const auto& [koi8u, cp1251] : ukrainian) {
    EXPECT_EQ(CyrillicTables[ctKoi8U][koi8u], cp1251);
  }
}

// The second table reads the output of the first, so the order counts. E1 through ctKoi8R gives C0
// and then 80 through ctWin1251; the other way round it would end as A1.
TEST(CyrillicTablesTest, TranslateAppliesFromThenTo) {
  std::string s = "a\xC0\xE1";
  TranslateCyrillic(ctWin1251, ctNone, s);
  EXPECT_EQ(s, "a\x80\xA1");
  s = "\xE1";
  TranslateCyrillic(ctKoi8R, ctWin1251, s);  // E1 -> C0 -> 80
  EXPECT_EQ(s, "\x80");
  s.clear();
  TranslateCyrillic(ctKoi8R, ctNone, s);
  EXPECT_EQ(s, "");
}

}  // namespace
}  // namespace kx
