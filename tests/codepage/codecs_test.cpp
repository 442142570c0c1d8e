// Quoted-printable, Q-words, base64 and HTML/XML escaping.
#include "codepage/codecs.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/reference_codecs.h"

namespace kx {
namespace {

using test::ReferenceDecodeBase64;
using test::ReferenceDecodeQuoted;

struct TextCase {
  std::string in;
  std::string out;
};

TEST(QuotedPrintableTest, Decode) {
  const TextCase cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a=3Db", "a=b"},
      {"a=3db", "a=b"},  // either letter case
      {"=C3=A9t=C3=A9", "\xC3\xA9t\xC3\xA9"},
      {"a=\r\nb", "ab"},  // soft line break
      {"a=\nb", "ab"},
      {"a=\n\rb", "ab"},          // any two CR/LF in any order
      {"a=\r\n\r\nb", "a\r\nb"},  // only two of them
      {"x=20\ny", "x \r\ny"},     // escaped blank before a break keeps its blank
      {"x=20\r\ny", "x \r\ny"},
      {"x=20\r\n\r\ny", "x \r\n\r\ny"},
      {"x=20y", "x y"},
      {"a=G", "aG"},  // a stray "=" goes, the character stays
      {"a==41", "aA"},
      {"a=", "a"},
      {"a=4", "a\x04"},  // one hex digit is enough
      {"a=4G", "a\x04G"},
      {"=00", std::string(1, '\0')},
      {"a_b", "a_b"},
      {"end \t\r\n", "end\r\n"},  // blanks and tabs at the very end go, the breaks stay
      {"a \r\n\t \n", "a\r\n\n"},
      {"in \r\nner", "in \r\nner"},
      {"a=  ", "a"},     // after the trim the "=" ends the text
      {"a= \r\n", "a"},  // ... and here it is a soft break
      {"=", ""},
      {"\t \t", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeQuotedPrintable(c.in), c.out) << c.in;
}

TEST(QuotedPrintableTest, QEncodingTurnsUnderscoresIntoBlanks) {
  const TextCase cases[] = {
      {"a_b", "a b"},
      {"=5F_", "_ "},  // an escaped underscore stays
      {"caf=E9_au_lait", "caf\xE9 au lait"},
      {"=_x", " x"},  // a stray "=" before "_"
      {"__=\r\n_", "   "},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeQEncoding(c.in), c.out) << c.in;
}

TEST(QuotedPrintableTest, LongBodyWithEveryByteEscaped) {
  std::string encoded;
  std::string plain;
  for (int round = 0; round < 50; ++round) {
    for (int b = 0; b < 256; ++b) {
      static const char kHex[] = "0123456789ABCDEF";
      encoded += '=';
      encoded += kHex[b >> 4];
      encoded += kHex[b & 15];
      plain += static_cast<char>(b);
      if (b % 20 == 19) encoded += "=\r\n";
    }
  }
  EXPECT_EQ(DecodeQuotedPrintable(encoded), plain);
}

// The decoder copies plain text in blocks; "=" at every offset of a block must still be
// seen.
TEST(QuotedPrintableTest, EscapesAtEveryOffsetOfLongPlainRuns) {
  for (size_t run = 0; run < 48; ++run) {
    const std::string a(run, 'a');
    const std::string b(run, 'b');
    const std::string in = a + "=3D" + b + "=\r\n" + a + "=20\n" + b;
    const std::string out = a + "=" + b + a + " \r\n" + b;
    EXPECT_EQ(DecodeQuotedPrintable(in), out) << run;
    EXPECT_EQ(DecodeQEncoding(in + "_"), out + " ") << run;
  }
}

TEST(QuotedPrintableTest, RandomTextsMatchTheCharacterRules) {
  const std::string alphabet = "=_ \t\r\nA3d0Fgxy";
  std::mt19937 rng(17);
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 80, ' ');
    for (char& c : text) c = rng() % 4 == 0 ? alphabet[rng() % alphabet.size()] : 'a';
    ASSERT_EQ(DecodeQuotedPrintable(text), ReferenceDecodeQuoted(text, false)) << text;
    ASSERT_EQ(DecodeQEncoding(text), ReferenceDecodeQuoted(text, true)) << text;
  }
}

TEST(Base64Test, EncodeKnownValues) {
  const TextCase cases[] = {
      {"", ""},        {"A", "QQ=="},          {"AB", "QUI="},
      {"ABC", "QUJD"}, {"ABCDEF", "QUJDREVG"}, {std::string("\0\xFF\xFE", 3), "AP/+"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeBase64(c.in), c.out) << c.in;
}

// A CR LF follows the group that holds byte 70, 140, 210, ...: lines of 96, 92, 92, ...
TEST(Base64Test, EncodeLineBreaks) {
  const struct {
    size_t size;
    std::vector<size_t> line_lengths;  // without CR LF
    bool ends_with_break;
  } cases[] = {
      {69, {92}, false},
      {70, {96}, true},
      {71, {96}, true},
      {72, {96}, true},
      {73, {96, 4}, false},
      {139, {96, 92}, false},
      {140, {96, 92}, true},
      {210, {96, 92, 92}, true},
      {280, {96, 92, 92, 96}, true},
      {1000, {96, 92, 92, 96, 92, 92, 96, 92, 92, 96, 92, 92, 96, 92, 28}, false},
  };
  for (const auto& c : cases) {
    const std::string encoded = EncodeBase64(std::string(c.size, 'x'));
    std::vector<size_t> lengths;
    size_t start = 0;
    for (size_t at; (at = encoded.find("\r\n", start)) != std::string::npos; start = at + 2) {
      lengths.push_back(at - start);
    }
    if (start < encoded.size()) lengths.push_back(encoded.size() - start);
    EXPECT_EQ(lengths, c.line_lengths) << c.size;
    EXPECT_EQ(encoded.size() >= 2 && encoded.substr(encoded.size() - 2) == "\r\n",
              c.ends_with_break)
        << c.size;
  }
}

TEST(Base64Test, Decode) {
  const TextCase cases[] = {
      {"", ""},
      {"QUJD\r\nREVG", "ABCDEF"},
      {"QUJDREVG", "ABCDEF"},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QQ", ""},               // shorter than a group
      {"QUJDRA", "ABC"},        // characters after the last full group are ignored
      {"QQ==QUI=", "AAB"},      // decoding goes on after padding
      {"====QUJD", "ABC"},      // a group that starts with "=" gives nothing
      {"QQ=A", "A"},            // third character "=": one byte
      {"Q\r\nU\nJ\rD", "ABC"},  // breaks anywhere are no part of the text
      {"AP/+", std::string("\0\xFF\xFE", 3)},
      // A foreign character counts as 99: "QU" then "*" (99) and "D" (3).
      {"QU*D", std::string("A\x58\xC3", 3)},
      {"QU D", std::string("A\x58\xC3", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeBase64(c.in), c.out) << c.in;
}

TEST(Base64Test, RoundTripsEveryLengthAndByte) {
  std::mt19937 rng(7);
  for (size_t size = 0; size < 600; ++size) {
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    EXPECT_EQ(DecodeBase64(EncodeBase64(data)), data) << size;
  }
}

TEST(Base64Test, RandomTextsMatchTheGroupRules) {
  const std::string alphabet = "QUJDREVGaz09+/=\r\n*- ";
  std::mt19937 rng(23);
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 64, 'A');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    ASSERT_EQ(DecodeBase64(text), ReferenceDecodeBase64(text)) << text;
  }
}

// --- The decoders for MIME bodies ----------------------------------------------------

TEST(BodyDecodersTest, QuotedPrintable) {
  const TextCase cases[] = {
      {"a=3Db", "a=b"},
      {"a=\r\nb", "ab"},  // soft line break
      {"a=\nb", "ab"},
      {"a=\n\nb", "a\nb"},           // only the one break after "=" goes
      {"x=20\ny", "x \ny"},          // line ends stay as sent
      {"end \t\r\n", "end \t\r\n"},  // so do blanks at line ends
      {"1+1=2", "1+1=2"},            // an "=" that starts no escape stays
      {"a=G", "a=G"},
      {"a=4", "a=4"},
      {"a=4x", "a=4x"},
      {"a=e9", "a\xE9"},
      {"a=", "a"},
      {"a_b", "a_b"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeQuotedPrintableBody(c.in), c.out) << c.in;
}

TEST(BodyDecodersTest, Base64) {
  const TextCase cases[] = {
      {"", ""},
      {"QUJD\r\nREVG", "ABCDEF"},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QQ", "A"},  // a last group cut short gives its whole bytes
      {"QUJDRA", "ABCD"},
      {"QUJDR", "ABC"},   // one character alone makes no byte
      {"QQ==QUI=", "A"},  // padding ends the text
      {"SGk=\r\n-- \r\nsig", "Hi"},
      {"=QUJD", "ABC"},    // padding before a group's second character is skipped
      {"QU*J D!", "ABC"},  // characters outside the alphabet are skipped
      {"AP/+", std::string("\0\xFF\xFE", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeBase64Body(c.in), c.out) << c.in;
}

TEST(BodyDecodersTest, Base64RoundTripsWithBreaksAndNoiseAnywhere) {
  std::mt19937 rng(11);
  // Small texts, and texts whose groups, padding and noise fall on both sides of the edges
  // of the pieces the decoder works in (4096 characters).
  std::vector<size_t> sizes;
  for (size_t size = 0; size < 400; ++size) sizes.push_back(size);
  for (size_t size = 2600; size < 3100; size += 7) sizes.push_back(size);
  sizes.push_back(20000);
  for (const size_t size : sizes) {
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    std::string text;
    for (char c : EncodeBase64(data)) {
      if (rng() % 7 == 0) text += "\r\n \t*"[rng() % 5];
      text += c;
    }
    EXPECT_EQ(DecodeBase64Body(text), data) << size;
  }
}

// Long texts go through in blocks of 32 characters that cross group, line and block
// boundaries: MIME lines (CR LF or LF) of every width the writers use, and every byte that
// is no part of the alphabet at every place of a block, which the decoder must skip.
TEST(BodyDecodersTest, Base64InBlocksAsMimeWrapsIt) {
  std::mt19937 rng(5);
  std::string data(3000, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  const std::string plain = EncodeBase64(data.substr(0, 2997));  // no padding
  std::string flat;
  for (char c : plain) {
    if (c != '\r' && c != '\n') flat += c;
  }
  for (const size_t width : {64, 72, 76, 60, 4, 100}) {
    for (const char* brk : {"\r\n", "\n", "\r\n\r\n"}) {
      std::string text;
      for (size_t i = 0; i < flat.size(); i += width) text += flat.substr(i, width) + brk;
      EXPECT_EQ(DecodeBase64Body(text), data.substr(0, 2997)) << width << " " << brk;
      EXPECT_EQ(DecodeBase64(text), data.substr(0, 2997)) << width << " " << brk;
    }
  }
  const std::string expected = data.substr(0, 150);
  const std::string clean = flat.substr(0, 200);
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    if (std::isalnum(byte) || c == '+' || c == '/' || c == '=') continue;
    for (size_t at = 0; at <= 70; ++at) {
      const std::string text = clean.substr(0, at) + c + clean.substr(at);
      ASSERT_EQ(DecodeBase64Body(text), expected) << byte << " at " << at;
    }
  }
}

TEST(BodyDecodersTest, Uuencode) {
  std::string name;
  EXPECT_EQ(DecodeUuencode("begin 644 a b.txt\n#86)C\n`\nend\n", &name), "abc");
  EXPECT_EQ(name, "a b.txt");
  // Without a begin line every line is data; text after "end" is not.
  EXPECT_EQ(DecodeUuencode("#86)C\r\nend\r\n#86)C\r\n"), "abc");
  // A length beyond what the line holds takes only what is there.
  EXPECT_EQ(DecodeUuencode("begin 644 x\nM86)C\nend\n"), std::string("abc", 3));
  EXPECT_EQ(DecodeUuencode(""), "");
  // Lines end at CR, LF or both; the last one needs no break at all.
  EXPECT_EQ(DecodeUuencode("#86)C\r#86)C\n\r\n#86)C"), "abcabcabc");
}

// Lines of every length and every count character, cut short or not, against a decoding
// group by group as the format reads: the length character says how many bytes the line
// gives, a group missing characters is filled up with "`", and a line shorter than its
// count gives what its groups hold.
TEST(BodyDecodersTest, UuencodeLinesOfEveryShape) {
  const auto reference = [](const std::string& line) {
    const auto six = [](char c) { return static_cast<uint32_t>((c - 32) & 63); };
    std::string out;
    const size_t count = six(line[0]);
    for (size_t i = 1; out.size() < count && i < line.size(); i += 4) {
      uint32_t group = 0;
      for (size_t k = 0; k < 4; ++k)
        group = group << 6 | six(i + k < line.size() ? line[i + k] : '`');
      for (int k = 2; k >= 0 && out.size() < count; --k) out += static_cast<char>(group >> (8 * k));
    }
    return out;
  };
  std::mt19937 rng(3);
  std::string text = "begin 644 f\n";
  std::string expected;
  for (int round = 0; round < 2000; ++round) {
    std::string line(1, static_cast<char>(32 + rng() % 64));
    const size_t length = rng() % 90;
    for (size_t i = 0; i < length; ++i) line += static_cast<char>(33 + rng() % 64);
    if (line == "end" || line.starts_with("end ")) continue;
    text += line + (round % 3 == 0 ? "\r\n" : "\n");
    expected += reference(line);
  }
  text += "end\n";
  EXPECT_TRUE(DecodeUuencode(text) == expected);
}

TEST(EscapeHtmlTextTest, BothModes) {
  const struct {
    std::string in;
    std::string html;  // HtmlBreaks set
    std::string xml;   // HtmlBreaks clear
  } cases[] = {
      {"a<b & 'c' \"d\" >", "a&lt;b &amp; 'c' &quot;d&quot; &gt;",
       "a&lt;b &amp; &apos;c&apos; &quot;d&quot; &gt;"},
      {"one\r\ntwo", "one<br>two", "one\r\ntwo"},
      {"lone\rcr\nlf\n\r", "lone\rcr\nlf\n\r", "lone\rcr\nlf\n\r"},
      {"\r\r\n", "\r<br>", "\r\r\n"},
      {"tab\there", "tab\there", "tab\there"},
      {"\x1B", "%1B", "%1B"},
      {std::string("\0\x01\x08\x0B\x0C\x0E\x1F", 7), "%00%01%08%0B%0C%0E%1F",
       "%00%01%08%0B%0C%0E%1F"},
      {"\xA9\xB0\xB1\xB6", "&copy;&#176;&plusmn;&para;", "&copy;&#176;&plusmn;&para;"},
      {"\x7F\x80\xE9 ", "\x7F\x80\xE9 ", "\x7F\x80\xE9 "},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeHtmlText(c.in, true), c.html) << c.in;
    EXPECT_EQ(EscapeHtmlText(c.in, false), c.xml) << c.in;
  }
}

}  // namespace
}  // namespace kx
