// Encoded words in the reader's headers: decoding, charset conversion and the conversion
// hook. The decoder itself is tested in tests/codepage/header_text_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codepage/KXMsgCP.h"
#include "codepage/codecs.h"
#include "kxmsg/eml_reader.h"
#include "kxmsg/eml_reader_internal.h"
#include "platform/ansi.h"
#include "tests/support/eml_builder.h"

namespace kx {
namespace {

// One row: the raw header bytes and the UTF-16 text they must decode to. For malformed input the
// expected text shows how much is kept as written.
struct WordCase {
  const char* name;
  std::string in;
  std::u16string out;
};

class EmlDecodeWords : public ::testing::TestWithParam<WordCase> {};

// Each row gets a new reader with no conversion hook set, so the built-in charset conversion is
// what is tested.
TEST_P(EmlDecodeWords, DecodesAsSpecified) {
  TEmlReaderInternals reader;
  EXPECT_EQ(reader.DecodeWords(GetParam().in), GetParam().out);
}

// After a malformed start the search goes on: in broken_word_before_good_one the first word has no
// end before the blank, so it stays and y is still decoded. In decoded_text_stays the first word
// yields "=", which meets the literal "?us-ascii" and looks like a new word, yet is not read
// again. In malformed_utf8 the lone C3 becomes U+FFFD and the 28 after it survives as "(".
INSTANTIATE_TEST_SUITE_P(
    Words, EmlDecodeWords,
    ::testing::Values(
        WordCase{"none", "plain text", u"plain text"},
        WordCase{"b_utf8", "=?utf-8?B?SGVsbG8=?=", u"Hello"},
        WordCase{"b_lower_letter", "=?UTF-8?b?w6k=?=", u"\u00E9"},
        WordCase{"q_latin1", "=?iso-8859-1?Q?caf=E9_au_lait?=", u"caf\u00E9 au lait"},
        WordCase{"q_lower_letter", "=?iso-8859-1?q?a_b?=", u"a b"},
        WordCase{"q_utf8", "=?utf-8?Q?=E2=82=AC?=", u"\u20AC"},
        // Every character survives, whatever the ANSI code page holds.
        WordCase{"utf8_outside_ansi", "=?utf-8?B?0J8=?=", u"\u041F"},
        WordCase{"windows_1251",
                 "=?windows-1251?B?z/Do4uXy?=", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
        WordCase{"koi8_r", "=?koi8-r?Q?=F0=D2=C9?=", u"\u041F\u0440\u0438"},
        WordCase{"prefix_suffix", "Re: =?utf-8?Q?x?= end", u"Re: x end"},
        // Blanks between two encoded words vanish.
        WordCase{"blank_between_words", "=?utf-8?Q?a?= =?utf-8?Q?b?=", u"ab"},
        WordCase{"adjacent_words", "=?utf-8?Q?a?==?utf-8?Q?b?=", u"ab"},
        // Malformed words stay as written.
        WordCase{"unknown_letter", "x=?utf-8?X?abc?=y", u"x=?utf-8?X?abc?=y"},
        WordCase{"no_question_mark", "a =?utf-8", u"a =?utf-8"},
        WordCase{"no_end", "a =?utf-8?Q?abc", u"a =?utf-8?Q?abc"},
        WordCase{"letter_only", "=?utf-8?Q", u"=?utf-8?Q"},
        WordCase{"broken_word_before_good_one", "=?a?Q?x =?utf-8?Q?y?=", u"=?a?Q?x y"},
        // Decoded text is not decoded again.
        WordCase{"decoded_text_stays", "=?us-ascii?Q?=3D?=?us-ascii?Q?z?=", u"=?us-ascii?Q?z?="},
        WordCase{"malformed_utf8", "a=?utf-8?Q?=C3=28?=b", u"a\uFFFD(b"}),
    [](const auto& info) { return std::string(info.param.name); });

// Under a Cyrillic ANSI code page the same words give the same text.
TEST(EmlDecodeWordsCharsets, CyrillicUnderCodePage1251) {
  // The ANSI code page is shared by the whole process, so the old value is kept for the tests that
  // run later.
  const uint32_t saved = SystemAnsiCodePage();
  ASSERT_TRUE(SetSystemAnsiCodePage(1251));
  TEmlReaderInternals reader;
  const std::u16string greeting = reader.DecodeWords("=?windows-1251?B?z/Do4uXy?=");
  const std::u16string koi = reader.DecodeWords("=?koi8-r?Q?=F0=D2=C9?=");
  const std::u16string utf8 = reader.DecodeWords("=?utf-8?B?0J8=?=");
  // CF opens a two-byte UTF-8 sequence, but F0 cannot continue it, so these bytes fail as UTF-8
  // and the code page decides.
  const std::u16string raw = reader.DecodeWords("\xCF\xF0\xE8");
  // Restored once all the texts are decoded and before they are compared; the expected values do
  // not depend on the code page.
  SetSystemAnsiCodePage(saved);
  EXPECT_EQ(greeting, u"\u041F\u0440\u0438\u0432\u0435\u0442");
  EXPECT_EQ(koi, u"\u041F\u0440\u0438");
  EXPECT_EQ(utf8, u"\u041F");
  // Raw 8-bit text that is not UTF-8 is read in the ANSI code page.
  EXPECT_EQ(raw, u"\u041F\u0440\u0438");
}

// The hook sees the bytes after the B or Q decoding and before any charset conversion. What it
// leaves in value is then read in the ANSI code page, whatever charset the word named.
TEST(EmlDecodeWordsHook, HookGetsCharsetAndDecodedBytes) {
  // The hook below hands back the bytes it was given, which are 8-bit text of 1252.
  const uint32_t saved = SystemAnsiCodePage();
  // Fixed at 1252 because the expected text depends on it: there C3 A9 reads as two characters,
  // U+00C3 and U+00A9, and not as the single U+00E9 it would be in UTF-8.
  ASSERT_TRUE(SetSystemAnsiCodePage(1252));
  TEmlReaderInternals reader;
  std::vector<std::pair<std::string, std::string>> calls;
  reader.OnConvertCodepage = [&](const void* sender, const std::string& charset,
                                 std::string& value) {
    // The sender is the address of the reader whose hook is called, which lets one hook serve
    // several readers.
    EXPECT_EQ(sender, &reader);
    calls.emplace_back(charset, value);
    // The angle brackets mark what passed through the hook; " and " comes out without them, so
    // text outside the words does not go there.
    value = "<" + value + ">";
  };
  EXPECT_EQ(reader.DecodeWords("=?x-custom?Q?a=E9_b?= and =?utf-8?B?w6k=?="),
            u"<a\u00E9 b> and <\u00C3\u00A9>");
  // Guards the indexing below and shows that the hook runs once for each word.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, "x-custom");
  // The Q decoding is already done here: =E9 is one byte and the underscore is a blank.
  EXPECT_EQ(calls[0].second, "a\xE9 b");
  EXPECT_EQ(calls[1].first, "utf-8");
  EXPECT_EQ(calls[1].second, "\xC3\xA9");
  SetSystemAnsiCodePage(saved);
}

// A word with no content is removed from the text without a call, so a hook need not expect an
// empty value from it.
TEST(EmlDecodeWordsHook, EmptyDecodedWordSkipsTheHook) {
  TEmlReaderInternals reader;
  int calls = 0;
  reader.OnConvertCodepage = [&](const void*, const std::string&, std::string&) { ++calls; };
  // The literal is split because two question marks followed by "=" form a trigraph, which older
  // C++ standards read as "#".
  EXPECT_EQ(reader.DecodeWords("a=?utf-8?Q?"
                               "?=b"),
            u"ab");
  EXPECT_EQ(calls, 0);
}

// The same hook works on the public reader during a full load, not just in a direct call to
// DecodeWords.
TEST(EmlDecodeWordsHook, SubjectGoesThroughTheHook) {
  TKXEMLFile reader;
  // Puts the charset in front of the bytes, so the subject itself shows both arguments the hook
  // received.
  reader.OnConvertCodepage = [](const void*, const std::string& charset, std::string& value) {
    value = charset + ":" + value;
  };
  test::LoadEml(reader, test::Crlf("Subject: =?cs?Q?x?=\n\n"));
  EXPECT_EQ(reader.GetSubject(), u"cs:x");
}

// No time is measured; a decoder whose cost grew with the square of the text would show as a very
// slow run.
TEST(EmlDecodeWordsScale, ManyWordsInOneHeader) {
  // 200 000 words: decoding one after another stays proportional to the text.
  std::string text;
  std::u16string expected;
  for (int i = 0; i < 200000; ++i) {
    text += "=?utf-8?Q?w" + std::to_string(i % 10) + "?= x ";
    // The blanks stay because x stands between the words: "=?utf-8?Q?w3?= x " gives "w3 x ".
    // Blanks are dropped just where two encoded words meet.
    expected += u"w" + WidenAnsi(std::to_string(i % 10)) + u" x ";
  }
  TEmlReaderInternals reader;
  EXPECT_EQ(reader.DecodeWords(text), expected);
}

// The same check of scale for the path that splits an address list and stores its entries as
// properties.
TEST(EmlDecodeWordsScale, ManyWordsInAnAddressList) {
  std::string header = "To: ";
  for (int i = 0; i < 50000; ++i) header += "=?utf-8?Q?N" + std::to_string(i) + "?= <a@x>, ";
  TKXEMLFile reader;
  test::LoadEml(reader, header + "\r\n\r\n");
  const TMSGProperty* names = reader.Properties().FindProperty(0x0044001E, false, false);
  ASSERT_NE(names, nullptr);
  // Looks at the first three names, which is enough to show that they are decoded, in order and
  // joined by a bare semicolon.
  EXPECT_TRUE(names->Value().Text().starts_with(u"N0;N1;N2;"));
  // An exact total, one property for each address and three more, so an address that is lost or
  // stored twice far down the list shows here.
  EXPECT_EQ(reader.Properties().Count(), 1 + 50000 + 2);
}

}  // namespace
}  // namespace kx
