// Encoded words in headers: decoding, charset conversion, the conversion hook, and the
// equality of the reader's one-pass decoding with a straightforward restart-from-start
// decoder.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codepage/KXMsgCP.h"
#include "codepage/codecs.h"
#include "kxmsg/eml_reader.h"
#include "platform/ansi.h"
#include "tests/support/eml_builder.h"

namespace kx {
namespace {

// Replaces the first encoded word, then searches again from the start of the text, until
// no complete encoded word is left: the rule written out without any shortcut. Gives up
// (returns false) after `limit` words.
bool NaiveDecodeWords(std::string_view text, const TKXMSGConvertCodepage& hook, const void* sender,
                      std::u16string& result, int limit = 100000) {
  std::u16string w = WidenAnsi(text);
  for (int round = 0;; ++round) {
    if (round > limit) return false;
    const size_t at = w.find(u"=?");
    if (at == std::u16string::npos) break;
    const std::u16string prefix = w.substr(0, at);
    std::u16string rest = w.substr(at + 2);
    const size_t question = rest.find(u'?');
    if (question == std::u16string::npos) break;
    const std::string charset = NarrowAnsi(rest.substr(0, question));
    char16_t letter = question + 1 < rest.size() ? rest[question + 1] : u'\0';
    if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - 32);
    rest.erase(0, std::min(question + 3, rest.size()));
    const size_t close = rest.find(u"?=");
    if (close == std::u16string::npos) break;
    const std::string payload = NarrowAnsi(rest.substr(0, close));
    const std::u16string suffix = rest.substr(close + 2);
    std::string decoded;
    if (letter == u'B') decoded = DecodeBase64(payload);
    if (letter == u'Q') decoded = DecodeQEncoding(payload);
    if (!decoded.empty() && hook) {
      hook(sender, charset, decoded);
    } else {
      DefaultConvertFromCodepage(sender, charset, decoded);
    }
    w = prefix + WidenAnsi(decoded) + suffix;
  }
  result = w;
  return true;
}

struct WordCase {
  const char* name;
  std::string in;
  std::u16string out;
};

class EmlDecodeWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(EmlDecodeWords, DecodesAsSpecified) {
  TKXEMLFile reader;
  EXPECT_EQ(reader.DecodeWords(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Words, EmlDecodeWords,
    ::testing::Values(
        WordCase{"none", "plain text", u"plain text"},
        WordCase{"b_utf8", "=?utf-8?B?SGVsbG8=?=", u"Hello"},
        WordCase{"b_lower_letter", "=?UTF-8?b?w6k=?=", u"\u00E9"},
        WordCase{"q_latin1", "=?iso-8859-1?Q?caf=E9_au_lait?=", u"caf\u00E9 au lait"},
        WordCase{"q_lower_letter", "=?iso-8859-1?q?a_b?=", u"a b"},
        WordCase{"q_utf8_to_ansi", "=?utf-8?Q?=E2=82=AC?=", u"\u20AC"},
        // The library's 8-bit text is UTF-8: every script survives.
        WordCase{"utf8_cyrillic", "=?utf-8?B?0J8=?=", u"\u041F"},
        WordCase{"windows_1251", "=?windows-1251?B?z/Do4uXy?=", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
        WordCase{"koi8_r", "=?koi8-r?Q?=F0=D2=C9?=", u"\u041F\u0440\u0438"},
        // Text around words is kept, and so are blanks between two words.
        WordCase{"prefix_suffix", "Re: =?utf-8?Q?x?= end", u"Re: x end"},
        WordCase{"blank_between_words", "=?utf-8?Q?a?= =?utf-8?Q?b?=", u"a b"},
        WordCase{"adjacent_words", "=?utf-8?Q?a?==?utf-8?Q?b?=", u"ab"},
        // Another letter than B or Q removes the word.
        WordCase{"unknown_letter", "x=?utf-8?X?abc?=y", u"xy"},
        // Incomplete words stay as they are.
        WordCase{"no_question_mark", "a =?utf-8", u"a =?utf-8"},
        WordCase{"no_end", "a =?utf-8?Q?abc", u"a =?utf-8?Q?abc"},
        WordCase{"letter_only", "=?utf-8?Q", u"=?utf-8?Q"},
        // The first word's end is the first "?=" after it, here the later word's.
        WordCase{"end_of_first_word_ends_later_one", "=?a?Q?x =?utf-8?Q?y?=", u"x ?utf-8?Q?y"},
        // A decoded text is searched again: "=3D?" decodes to "=?", which completes a word
        // with the text after it.
        WordCase{"decoded_text_opens_word", "=?us-ascii?Q?=3D?=?us-ascii?Q?z?=", u"z"},
        WordCase{"decoded_equals_meets_question", "=?us-ascii?Q?=3D?=?x?Q?q?=", u"q"},
        WordCase{"malformed_utf8_gives_empty", "a=?utf-8?Q?=C3=28?=b", u"ab"}),
    [](const auto& info) { return std::string(info.param.name); });

// With a Cyrillic ANSI code page the same words keep their text.
TEST(EmlDecodeWordsCharsets, CyrillicUnderCodePage1251) {
  const uint32_t saved = SystemAnsiCodePage();
  ASSERT_TRUE(SetSystemAnsiCodePage(1251));
  TKXEMLFile reader;
  const std::u16string greeting = reader.DecodeWords("=?windows-1251?B?z/Do4uXy?=");
  const std::u16string koi = reader.DecodeWords("=?koi8-r?Q?=F0=D2=C9?=");
  const std::u16string utf8 = reader.DecodeWords("=?utf-8?B?0J8=?=");
  SetSystemAnsiCodePage(saved);
  EXPECT_EQ(greeting, u"\u041F\u0440\u0438\u0432\u0435\u0442");
  EXPECT_EQ(koi, u"\u041F\u0440\u0438");
  EXPECT_EQ(utf8, u"\u041F");
}

TEST(EmlDecodeWordsHook, HookGetsCharsetAndDecodedBytes) {
  // The hook below hands back the bytes it was given, which are 8-bit text of 1252.
  const uint32_t saved = SystemAnsiCodePage();
  ASSERT_TRUE(SetSystemAnsiCodePage(1252));
  TKXEMLFile reader;
  std::vector<std::pair<std::string, std::string>> calls;
  reader.OnConvertCodepage = [&](const void* sender, const std::string& charset,
                                 std::string& value) {
    EXPECT_EQ(sender, &reader);
    calls.emplace_back(charset, value);
    value = "<" + value + ">";
  };
  EXPECT_EQ(reader.DecodeWords("=?x-custom?Q?a=E9_b?= and =?utf-8?B?w6k=?="),
            u"<a\u00E9 b> and <\u00C3\u00A9>");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, "x-custom");
  EXPECT_EQ(calls[0].second, "a\xE9 b");
  EXPECT_EQ(calls[1].first, "utf-8");
  EXPECT_EQ(calls[1].second, "\xC3\xA9");
  SetSystemAnsiCodePage(saved);
}

TEST(EmlDecodeWordsHook, EmptyDecodedWordSkipsTheHook) {
  TKXEMLFile reader;
  int calls = 0;
  reader.OnConvertCodepage = [&](const void*, const std::string&, std::string&) { ++calls; };
  EXPECT_EQ(reader.DecodeWords("a=?utf-8?X?zz?=b=?utf-8?Q?"
                               "?=c"),
            u"abc");
  EXPECT_EQ(calls, 0);
}

TEST(EmlDecodeWordsHook, SubjectGoesThroughTheHook) {
  TKXEMLFile reader;
  reader.OnConvertCodepage = [](const void*, const std::string& charset, std::string& value) {
    value = charset + ":" + value;
  };
  test::LoadEml(reader, test::Crlf("Subject: =?cs?Q?x?=\n\n"));
  EXPECT_EQ(reader.GetSubject(), u"cs:x");
}

// The reader resumes after each replaced word instead of restarting from the start; this
// compares it with the restart rule over many small random texts made of the characters
// that matter, with hooks that shorten, keep, lengthen and inject "=" and "?".
TEST(EmlDecodeWordsEquality, MatchesRestartFromStartOnRandomTexts) {
  const std::string alphabet = "=?=?QqBbX_a3DF9 u-8\xE9=?";
  const std::vector<std::string> pieces = {"=?",       "?=",    "?Q?",  "?B?",  "=3D", "=3F",
                                           "us-ascii", "utf-8", "QQ==", "PT8=", "_",   "?"};
  std::vector<TKXMSGConvertCodepage> hooks = {
      nullptr,
      [](const void*, const std::string&, std::string&) {},
      [](const void*, const std::string&, std::string& v) { v = "=" + v; },
      [](const void*, const std::string&, std::string& v) { v += "?"; },
      [](const void*, const std::string&, std::string& v) { v = "?=?"; },
      [](const void*, const std::string& c, std::string& v) { v = c + "<longer text>" + v; },
  };
  std::mt19937 rng(12345);
  int compared = 0;
  for (int round = 0; round < 30000; ++round) {
    std::string text;
    const int length = static_cast<int>(rng() % 24);
    for (int i = 0; i < length; ++i) {
      if (rng() % 3 == 0) {
        text += pieces[rng() % pieces.size()];
      } else {
        text += alphabet[rng() % alphabet.size()];
      }
    }
    TKXEMLFile reader;
    reader.OnConvertCodepage = hooks[static_cast<size_t>(round) % hooks.size()];
    std::u16string expected;
    if (!NaiveDecodeWords(text, reader.OnConvertCodepage, &reader, expected, 2000)) continue;
    ASSERT_EQ(reader.DecodeWords(text), expected)
        << "text: " << text << " hook " << round % hooks.size();
    ++compared;
  }
  EXPECT_GT(compared, 29000);
}

TEST(EmlDecodeWordsEquality, MatchesOnNestedWords) {
  // Words whose decoded text is itself an encoded word, several levels deep.
  std::string word = "=?us-ascii?Q?inner?=";
  for (int level = 0; level < 4; ++level) {
    std::string escaped;
    for (char c : word) {
      if (c == '=') {
        escaped += "=3D";
      } else if (c == '?') {
        escaped += "=3F";
      } else {
        escaped += c;
      }
    }
    word = "=?us-ascii?Q?" + escaped + "?=";
  }
  TKXEMLFile reader;
  std::u16string expected;
  ASSERT_TRUE(NaiveDecodeWords("a " + word + " b", nullptr, &reader, expected));
  EXPECT_EQ(expected, u"a inner b");
  EXPECT_EQ(reader.DecodeWords("a " + word + " b"), expected);
}

TEST(EmlDecodeWordsScale, ManyWordsInOneHeader) {
  // 200 000 words: decoding one after another stays proportional to the text.
  std::string text;
  std::u16string expected;
  for (int i = 0; i < 200000; ++i) {
    text += "=?utf-8?Q?w" + std::to_string(i % 10) + "?= ";
    expected += u"w" + WidenAnsi(std::to_string(i % 10)) + u" ";
  }
  TKXEMLFile reader;
  EXPECT_EQ(reader.DecodeWords(text), expected);
}

TEST(EmlDecodeWordsScale, ManyWordsInAnAddressList) {
  std::string header = "To: ";
  for (int i = 0; i < 50000; ++i) header += "=?utf-8?Q?N" + std::to_string(i) + "?= <a@x>, ";
  TKXEMLFile reader;
  test::LoadEml(reader, header + "\r\n\r\n");
  const TMSGProperty* names = reader.Properties().FindProperty(0x0044001E, false, false);
  ASSERT_NE(names, nullptr);
  EXPECT_TRUE(names->Value().Text().starts_with(u"N0;N1;N2;"));
  EXPECT_EQ(reader.Properties().Count(), 1 + 50001 + 2);
}

}  // namespace
}  // namespace kx
