// HTML entity decoding: the examples, and equality with a literal reference version of
// the restart-from-the-start loops on tricky and on random inputs.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "codepage/codecs.h"
#include "tests/support/naive_entities.h"

namespace kx {
namespace {

// ---------------------------------------------------------------------------------------
// Reference: the loops exactly as described, quadratic and obviously right.

using test::NaiveDecodeHtmlEntities;

std::u16string Decoded(std::u16string text) {
  DecodeHtmlEntities(text);
  return text;
}

std::u16string NaiveDecoded(std::u16string text) {
  NaiveDecodeHtmlEntities(text);
  return text;
}

std::string Printable(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += "<U+" + std::to_string(c) + ">";
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------

TEST(HtmlEntitiesTest, Examples) {
  const struct {
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {u"&ampx", u"&x"},
      {u"&#65;", u"A"},
      {u"&#x41;", u"A"},
      {u"&#X41;", u"A"},
      {u"&#65;;", u"A"},
      {u"&#xZZ; &#66;", u"&#xZZ; &#66;"},  // the first reference stops the numeric step
      {u"&amp;lt;", u"<"},                // a replacement completes the next entity
      {u"&amp;amp;", u"&"},
      {u"&lt;b&gt; &quot;q&quot; &apos;", u"<b> \"q\" '"},
      {u"&deg;&#176;&plusmn;&para;&brvbar;", u"\u00B0\u00B0+\u00B6|"},
      {u"&copy; &trade; x&nbsp;y &car;&ret;", u"c T xy \n\r"},
      {u"&ltx &LT;", u"<x &LT;"},         // no check of what follows; case matters
      {u"&#65 &#650;", u"A A0;"},         // "&#65" is replaced wherever it occurs
      {u"&#1040;&#1041;", u"\u0410\u0411"},
      {u"&#65534;", u"\uFFFE"},
      {u"&#65535; &#65;", u"&#65535; &#65;"},  // above 65534 stops the step
      {u"&#0;", std::u16string(1, u'\0')},
      {u"&#; &#65;", u"&#; &#65;"},
      {u"&#38;#65;", u"A"},               // a replacement can make the next reference
      {u"no entities", u"no entities"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Printable(Decoded(c.in)), Printable(c.out)) << Printable(c.in);
    EXPECT_EQ(Printable(NaiveDecoded(c.in)), Printable(c.out)) << Printable(c.in);
  }
}

// Inputs where the order of replacements matters: references whose replacement is itself
// part of a reference ('&', '#', ';', digits, 'x'), prefixes of longer references, and
// joins across a replaced reference.
TEST(HtmlEntitiesTest, TrickyInputsMatchTheReference) {
  const std::u16string cases[] = {
      u"&#59;&#2;&#59;",
      u"&#53;&#65 &#6&#53;;",
      u"&&&&&#35;35;35;",
      u"&#38;&#38;#51;&#51;",
      u"&#3&#56;;&#38;",
      u"&#x26;#x26;#x41;",
      u"&#120;&#&#120;41;",
      u"&#49;&#1&#49;&#49;&#49;",
      u"&#6 &#65;&#6&#53;",
      u"&#59;&#65;&#59;;;",
      u"&&#35;&#35;&#35;65;",
      u"&#35;&#38;&#38;#35;65;",
      u"&#0038;#65;&#038;",
      u"&#x3B;&#65&#x3b;",
      u"&amp;#38;#&amp;#65;",
      u"&#65&#59;&#65;",
      u"&#1&#48;&#48;&#48;&#48;;",
      u"&#4&#x38;&#55;",
      u"&#3&#x38;;&#38;&#x38;",
      u"&#99999;&#38;#65;",
      u"&#66;&#38;#66;&#38;#66;",
      u"&#X33&#X3&#X333",  // a replacement completes an occurrence that began before it
      u"&amp&amp;amp;ampamp;",
      u"&nbsp&nbsp;nbsp;;",
  };
  for (const auto& in : cases) {
    EXPECT_EQ(Printable(Decoded(in)), Printable(NaiveDecoded(in))) << Printable(in);
  }
}

void CompareOnRandomTexts(std::u16string_view alphabet, const char* const* words,
                          size_t word_count, uint32_t seed, int rounds) {
  std::mt19937 rng(seed);
  for (int round = 0; round < rounds; ++round) {
    std::u16string text;
    const int pieces = static_cast<int>(rng() % 48);
    for (int i = 0; i < pieces; ++i) {
      if (rng() % 3 == 0) {
        for (const char* c = words[rng() % word_count]; *c; ++c) text.push_back(*c);
      } else {
        text.push_back(alphabet[rng() % alphabet.size()]);
      }
    }
    ASSERT_EQ(Printable(Decoded(text)), Printable(NaiveDecoded(text)))
        << "seed " << seed << " round " << round << ": " << Printable(text);
  }
}

TEST(HtmlEntitiesTest, RandomTextsMatchTheReference) {
  static const char* const kWords[] = {
      "&amp", "&lt", "&#", "&#x", "&#3", "&#35", "&#38", "&#59", "&#120", "&#48",
      "&#x26", "&#x23", "&#x3B", "&#0", "&#65", "&#6", "&#x4", ";", ";;",  "&&",
      "&#X3", "&#0038", "&#176", "&#x78", "&#88", "&nbsp", "&amp;",
  };
  CompareOnRandomTexts(u"&amp;lt#0123x;", kWords, std::size(kWords), 1, 40000);
  CompareOnRandomTexts(u"&#0123456789xX;aAfF ", kWords, std::size(kWords), 2, 40000);
  CompareOnRandomTexts(u"&#;38593x", kWords, std::size(kWords), 4, 40000);
}

// With digits that never spell an interacting character the decoder takes its one-pass
// route throughout; it must still agree with the reference.
TEST(HtmlEntitiesTest, RandomTextsWithoutInteractingReferencesMatchTheReference) {
  static const char* const kWords[] = {"&#1", "&#12", "&#127", "&#x7", "&#X21", "&#7",
                                       ";",   "&#",   "&#x",   "&lt",  "&#2"};
  CompareOnRandomTexts(u"&#127;x X", kWords, std::size(kWords), 3, 40000);
}

TEST(HtmlEntitiesTest, ManyDistinctReferencesInOneText) {
  std::u16string text;
  std::u16string expected;
  // 9216 to 17407: none of them starts with 176, which the named "&#176" would take.
  for (char16_t c = 0x2400; c < 0x4400; ++c) {
    for (char d : "&#" + std::to_string(c) + ";") text.push_back(d);
    text += u"&#38; ";
    expected.push_back(c);
    expected += u"& ";
  }
  text.pop_back();
  expected.pop_back();
  EXPECT_TRUE(Decoded(text) == expected);
}

// A text crafted so that every reference needs its own exact pass over the rest of the
// text: the work is bounded, the first references are decoded and the last ones are left
// as written.
TEST(HtmlEntitiesTest, CraftedTextsStayBounded) {
  std::u16string text;
  const std::u16string filler(10000, u'a');
  for (int zeros = 0; zeros < 100; ++zeros) {
    text += u"&#" + std::u16string(static_cast<size_t>(zeros), u'0') + u"38;";
    text += filler;
  }
  DecodeHtmlEntities(text);
  EXPECT_EQ(text.substr(0, 2), u"&a");
  EXPECT_NE(text.find(u"&#" + std::u16string(99, u'0') + u"38;"), std::u16string::npos);
}

}  // namespace
}  // namespace kx
