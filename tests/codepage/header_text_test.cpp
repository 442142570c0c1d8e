// Header text: raw 8-bit bytes, charsets of encoded words, and encoded words.
#include "codepage/header_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ansi.h"
#include "tests/support/scoped_environment.h"

namespace kx {
namespace {

using test::ScopedAnsiCodePage;

struct BytesCase {
  const char* name;
  std::string bytes;
  std::u16string text;
};

class HeaderBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(HeaderBytes, ReadsUtf8FirstThenTheLegacyCodePage) {
  for (uint32_t code_page : {1252u, 65001u}) {
    ScopedAnsiCodePage ansi(code_page);
    ASSERT_TRUE(ansi.Applied());
    EXPECT_EQ(HeaderBytesToText(GetParam().bytes), GetParam().text) << code_page;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderBytes,
    ::testing::Values(
        BytesCase{"ascii", "Hello, world", u"Hello, world"},
        BytesCase{"utf8", "\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD0\xBD\xD0\xBA\xD0\xB0",
                  u"\u041A\u0430\u0440\u0442\u0438\u043D\u043A\u0430"},
        BytesCase{"utf8_outside_the_bmp", "a\xF0\x9F\x98\x80", u"a\U0001F600"},
        // A name cut in the middle of its last character (as a length limit leaves it)
        // is still UTF-8.
        BytesCase{"utf8_cut_short", "\xD1\x87\xD1\x82\xD1", u"\u0447\u0442\uFFFD"},
        // Latin-1 or windows-1252 bytes are no UTF-8: the legacy code page reads them.
        BytesCase{"latin1", "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
        BytesCase{"latin1_letter_before_ascii", "Fr\xF6sche", u"Fr\u00F6sche"},
        // More broken sequences than good ones: not UTF-8.
        BytesCase{"mostly_broken", "\xE9\xE8\xC3\xA9", u"\u00E9\u00E8\u00C3\u00A9"},
        // Overlong forms and surrogates are not UTF-8.
        BytesCase{"overlong", "\xC0\xAF", u"\u00C0\u00AF"},
        BytesCase{"surrogate", "\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},
        BytesCase{"zero_byte_kept", std::string("a\0\xE9", 3), std::u16string(u"a\0\u00E9", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeaderBytesLegacy, FollowsTheSystemCodePageUnlessThatIsUtf8) {
  ScopedAnsiCodePage ansi(1251);
  ASSERT_TRUE(ansi.Applied());
  EXPECT_EQ(HeaderBytesToText("\xCF\xF0\xE8"), u"\u041F\u0440\u0438");
}

struct CharsetCase {
  const char* name;
  std::string charset;
  std::string bytes;
  std::u16string text;
};

class CharsetBytes : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(CharsetBytes, EveryRegistryCharsetConverts) {
  ScopedAnsiCodePage ansi(1252);
  ASSERT_TRUE(ansi.Applied());
  EXPECT_EQ(CharsetBytesToText(GetParam().charset, GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CharsetBytes,
    ::testing::Values(
        CharsetCase{"utf8", "utf-8", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
        CharsetCase{"utf8_upper_case", "UTF-8", "\xD0\x9F", u"\u041F"},
        CharsetCase{"language_suffix", "utf-8*en", "\xD0\x9F", u"\u041F"},
        CharsetCase{"utf8_broken", "utf-8", "a\xC3(", u"a\uFFFD("},
        CharsetCase{"latin1", "iso-8859-1", "caf\xE9", u"caf\u00E9"},
        CharsetCase{"latin2", "ISO-8859-2", "\xB1", u"\u0105"},
        CharsetCase{"windows_1251", "windows-1251", "\xCF\xF0\xE8", u"\u041F\u0440\u0438"},
        CharsetCase{"koi8_r", "koi8-r", "\xF0\xD2\xC9", u"\u041F\u0440\u0438"},
        CharsetCase{"shift_jis", "shift_jis", "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
        CharsetCase{"iso_2022_jp", "iso-2022-jp", "\x1B$BF|K\\\x1B(B", u"\u65E5\u672C"},
        CharsetCase{"euc_kr", "euc-kr", "\xC7\xD1", u"\uD55C"},
        CharsetCase{"gb2312", "GB2312", "\xD6\xD0", u"\u4E2D"},
        CharsetCase{"utf7", "utf-7", "M+APw-ller", u"M\u00FCller"},
        // us-ascii is written over text of every kind, and an unknown charset tells
        // nothing: both are read as raw header text.
        CharsetCase{"us_ascii_with_utf8", "us-ascii", "\xC3\xA9", u"\u00E9"},
        CharsetCase{"unknown_with_latin1", "x-unknown", "caf\xE9", u"caf\u00E9"},
        CharsetCase{"empty", "utf-8", "", u""}),
    [](const auto& info) { return std::string(info.param.name); });

struct WordCase {
  const char* name;
  std::string text;
  std::u16string decoded;
};

class HeaderWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(HeaderWords, DecodeAsMailClientsDo) {
  ScopedAnsiCodePage ansi(1252);
  ASSERT_TRUE(ansi.Applied());
  EXPECT_EQ(DecodeHeaderWords(GetParam().text, nullptr, nullptr), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderWords,
    ::testing::Values(
        WordCase{"plain", "plain text", u"plain text"},
        WordCase{"b", "=?utf-8?B?SGVsbG8=?=", u"Hello"},
        WordCase{"b_lower_case", "=?UTF-8?b?w6k=?=", u"\u00E9"},
        WordCase{"b_without_padding", "=?utf-8?B?w6k?=", u"\u00E9"},
        WordCase{"q", "=?iso-8859-1?Q?caf=E9_au_lait?=", u"caf\u00E9 au lait"},
        WordCase{"q_lower_case", "=?iso-8859-1?q?a_b?=", u"a b"},
        WordCase{"q_lower_case_hex", "=?iso-8859-1?Q?caf=e9?=", u"caf\u00E9"},
        WordCase{"text_around", "Re: =?utf-8?Q?x?= end", u"Re: x end"},
        // Blanks between adjacent encoded words vanish, also where the header was folded.
        WordCase{"blank_between_words", "=?utf-8?Q?a?= =?utf-8?Q?b?=", u"ab"},
        WordCase{"folded_between_words", "=?utf-8?Q?a?=\r\n\t =?utf-8?Q?b?=", u"ab"},
        WordCase{"no_blank_between_words", "=?utf-8?Q?a?==?utf-8?Q?b?=", u"ab"},
        WordCase{"blank_encoded_inside_word_kept", "=?utf-8?Q?Victori?= =?utf-8?Q?a_?= x",
                 u"Victoria  x"},
        WordCase{"text_between_words_kept", "=?utf-8?Q?a?= - =?utf-8?Q?b?=", u"a - b"},
        WordCase{"different_charsets", "=?iso-8859-1?Q?=E9?= =?utf-8?Q?=C3=A9?=", u"\u00E9\u00E9"},
        // A character split over two words (same charset, any letter case) survives.
        WordCase{"character_split_over_words", "=?utf-8?B?w6?= =?UTF-8?Q?=A9?=", u"\u00E9"},
        // Malformed words stay as written.
        WordCase{"unknown_letter", "x=?utf-8?X?abc?=y", u"x=?utf-8?X?abc?=y"},
        WordCase{"no_end", "a =?utf-8?Q?abc", u"a =?utf-8?Q?abc"},
        WordCase{"no_question_mark", "a =?utf-8", u"a =?utf-8"},
        WordCase{"blank_in_charset", "=?utf 8?Q?a?=", u"=?utf 8?Q?a?="},
        WordCase{"empty_charset",
                 "=?"
                 "?Q?a?=",
                 u"=?"
                 u"?Q?a?="},
        WordCase{"broken_base64", "=?utf-8?B?w6k*?=", u"=?utf-8?B?w6k*?="},
        WordCase{"base64_one_letter_too_many", "=?utf-8?B?w6kxx?=", u"=?utf-8?B?w6kxx?="},
        // A broken word does not swallow the good one after it.
        WordCase{"broken_before_good", "=?a?Q?x =?utf-8?Q?y?=", u"=?a?Q?x y"},
        // Decoded text is not searched again.
        WordCase{"decoded_text_not_decoded_again",
                 "=?us-ascii?Q?=3D=3Futf-8=3FQ=3Fz=3F=3D?=", u"=?utf-8?Q?z?="},
        // Raw UTF-8 and raw Latin-1 around words.
        WordCase{"raw_utf8_around", "\xD0\x9F =?utf-8?Q?x?=", u"\u041F x"},
        WordCase{"raw_latin1_around", "M\xFCller =?utf-8?Q?x?=", u"M\u00FCller x"},
        WordCase{"charset_with_language", "=?us-ascii*en?Q?Hi?=", u"Hi"},
        WordCase{"empty_word",
                 "a=?utf-8?Q?"
                 "?=b",
                 u"ab"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeaderWordsHook, HookConvertsEachRunOfWords) {
  // The hook hands back the bytes it was given, which are 8-bit text of 1252.
  ScopedAnsiCodePage ansi(1252);
  ASSERT_TRUE(ansi.Applied());
  std::vector<std::pair<std::string, std::string>> calls;
  const TKXMSGConvertCodepage hook = [&](const void* sender, const std::string& charset,
                                         std::string& value) {
    EXPECT_EQ(sender, &calls);
    calls.emplace_back(charset, value);
    value = "<" + value + ">";
  };
  EXPECT_EQ(DecodeHeaderWords("=?x-custom?Q?a=E9?= =?X-CUSTOM?Q?_b?= and =?utf-8*en?B?w6k=?=", hook,
                              &calls),
            u"<a\u00E9 b> and <\u00C3\u00A9>");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::make_pair(std::string("x-custom"), std::string("a\xE9 b")));
  EXPECT_EQ(calls[1], std::make_pair(std::string("utf-8"), std::string("\xC3\xA9")));
}

TEST(HeaderWordsScale, ManyWordsAndManyBrokenOnesStayLinear) {
  // 200 000 adjacent words decode to one run; 200 000 broken openers are passed over.
  std::string words;
  std::string broken;
  std::u16string expected;
  for (int i = 0; i < 200000; ++i) {
    words += "=?utf-8?Q?w" + std::to_string(i % 10) + "?= ";
    expected += u"w" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
    broken += "=?a?Q?";
  }
  EXPECT_EQ(DecodeHeaderWords(words, nullptr, nullptr), expected + u" ");
  // The last opener and the closing mark form an empty word.
  EXPECT_EQ(DecodeHeaderWords(broken + "?=", nullptr, nullptr).size(), broken.size() - 6);
}

}  // namespace
}  // namespace kx
