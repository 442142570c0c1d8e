// The writing side of header text and body encodings: encoded words read back by our own
// decoder, phrases, RFC 2231 parameters read back by our parameter reader, quoted-printable
// and MIME base64 read back by the body decoders.
#include "codepage/header_encode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codepage/KXMsgCP.h"
#include "codepage/codecs.h"
#include "codepage/header_text.h"
#include "platform/ansi.h"

namespace kx {
namespace {

// Splits the text into one byte string per character first, so that the encoder knows where each
// character ends. The column is where the first word starts on its line.
std::string Words(const std::u16string& text, uint32_t code_page, const char* charset,
                  size_t column = 0) {
  std::vector<std::string> characters;
  EXPECT_TRUE(CharacterBytes(text, code_page, characters));
  return EncodeHeaderWords(characters, charset, column);
}

// The first line is charged with first_column characters already standing on it; after each CR LF
// the count restarts at 0. With first_column 9, the first line has 67 characters left.
void ExpectShortLines(const std::string& text, size_t first_column) {
  size_t start = 0;
  size_t column = first_column;
  while (start <= text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    EXPECT_LE(column + end - start, 76u) << text;
    start = end + 2;
    column = 0;
  }
}

TEST(HeaderEncode, PlainHeaderText) {
  EXPECT_TRUE(IsPlainHeaderText(u"Hello, world (1) = 2?"));
  EXPECT_FALSE(IsPlainHeaderText(u"caf\u00e9"));
  EXPECT_FALSE(IsPlainHeaderText(u"tab\there"));
  EXPECT_FALSE(IsPlainHeaderText(u"looks =?encoded"));
}

TEST(HeaderEncode, WordsReadBackInEveryCharsetAndFitTheLine) {
  struct Case {
    std::u16string text;
    uint32_t code_page;
    const char* charset;
  };
  // The 200 letters and two emoji make 408 UTF-8 bytes, which forces several words. The Russian
  // text ends in a blank that must survive, and the last text holds characters with a meaning of
  // their own in Q words.
  const Case cases[] = {
      {u"Gr\u00fc\u00dfe", 65001, "utf-8"},
      {u"Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e", 1252, "windows-1252"},
      {u"\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440! ", 20866, "koi8-r"},
      {u"\u65e5\u672c\u8a9e\u306e\u4ef6\u540d\u3067\u3059\u3002\u9577\u3044\u4ef6\u540d\u306f"
       u"\u8907\u6570\u306e\u5358\u8a9e\u306b\u5206\u304b\u308c\u307e\u3059",
       932, "shift_jis"},
      {std::u16string(200, u'\u00e9') + u"\U0001F600\U0001F600", 65001, "utf-8"},
      {u"a_b=c?d \"q\" ,;:", 65001, "utf-8"},
  };
  for (const Case& c : cases) {
    const std::string words = Words(c.text, c.code_page, c.charset, 9);
    ExpectShortLines(words, 9);
    EXPECT_EQ(DecodeHeaderWords(words, {}, nullptr), c.text) << words;
  }
}

TEST(HeaderEncode, NoWordSplitsACharacter) {
  // Forty snowmen (three bytes each in UTF-8): each word decodes on its own.
  const std::string words = Words(std::u16string(40, u'\u2603'), 65001, "utf-8");
  size_t start = 0;
  while (start < words.size()) {
    size_t end = words.find("\r\n ", start);
    if (end == std::string::npos) end = words.size();
    const std::string word = words.substr(start, end - start);
    // Decoding the whole header would join the bytes of neighbouring words of one charset and hide
    // a split character; a word decoded alone shows it.
    const std::u16string decoded = DecodeHeaderWords(word, {}, nullptr);
    EXPECT_EQ(decoded, std::u16string(decoded.size(), u'\u2603')) << word;
    EXPECT_LE(word.size(), 75u);
    start = end + 3;
  }
}

TEST(HeaderEncode, CharacterBytesFailsWhereTheCodePageLacksACharacter) {
  std::vector<std::string> characters;
  EXPECT_FALSE(CharacterBytes(u"\u2603", 1252, characters));
  EXPECT_TRUE(CharacterBytes(u"\u20ac", 1252, characters));
  ASSERT_EQ(characters.size(), 1u);
  EXPECT_EQ(characters[0], "\x80");
  EXPECT_TRUE(CharacterBytes(u"a\U0001F600", 65001, characters));
  // Two entries, not three: the call replaces what the one before left in the vector. The
  // surrogate pair is one character, so its four bytes share an entry.
  ASSERT_EQ(characters.size(), 2u);
  EXPECT_EQ(characters[1], "\xF0\x9F\x98\x80");
}

TEST(HeaderEncode, Phrases) {
  // A comma, a dot or doubled blanks call for quotes, and inside them a quote or backslash gets a
  // backslash in front. Single blanks, apostrophes and plus signs need none.
  const std::pair<const char*, const char*> cases[] = {
      {"Ann Lee", "Ann Lee"},
      {"Doe, John", "\"Doe, John\""},
      {"John Q. Public", "\"John Q. Public\""},
      {"Say \"Hi\" \\o/", "\"Say \\\"Hi\\\" \\\\o/\""},
      {"two  blanks", "\"two  blanks\""},
      {"o'neil+tag", "o'neil+tag"},
  };
  for (const auto& [name, phrase] : cases) EXPECT_EQ(QuotePhrase(name), phrase) << name;
}

TEST(HeaderEncode, Parameters) {
  EXPECT_EQ(FormatParameter("filename", u"a \"b\".txt"), "; filename=\"a \\\"b\\\".txt\"");
  EXPECT_EQ(FormatParameter("filename", u"\u00e9t\u00e9.txt"),
            ";\r\n filename*=utf-8''%C3%A9t%C3%A9.txt");
  EXPECT_EQ(FormatWordsParameter("name", u"a.txt"), "; name=\"a.txt\"");
  EXPECT_EQ(FormatWordsParameter("name", u"\u00e9.txt"), "; name=\"=?utf-8?B?w6kudHh0?=\"");
  // Long values are cut into numbered sections, never inside an escape.
  const std::string sections = FormatParameter("filename", std::u16string(80, u'\u00e9'));
  // Each letter becomes six characters such as %C3%A9, 480 in all, too many for one line. The
  // charset is named in section 0.
  EXPECT_NE(sections.find("filename*0*=utf-8''"), std::string::npos);
  EXPECT_NE(sections.find("filename*2*="), std::string::npos);
  ExpectShortLines(sections, 30);
}

TEST(QuotedPrintableEncode, Cases) {
  // A literal = must become =3D, or the reader would turn =41 into A. Blanks and tabs are escaped
  // at the end of a line, and the F of From at its start when a blank follows; the bare From at
  // the end stays.
  const std::pair<std::string, std::string> cases[] = {
      {"a=41b", "a=3D41b"},
      {"caf\xE9\r\n", "caf=E9\r\n"},
      {"line\nbreaks\rof all kinds\r\n", "line\r\nbreaks\r\nof all kinds\r\n"},
      {"blank at end \r\ntab\t", "blank at end=20\r\ntab=09"},
      {"From me\r\nFrom", "=46rom me\r\nFrom"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EncodeQuotedPrintable(in), out) << in;
  // With true, text that does not end in a line break gets a soft one, so whatever is appended
  // starts on a new line without the decoded text gaining a break.
  EXPECT_EQ(EncodeQuotedPrintable("abc", true), "abc=\r\n");
  EXPECT_EQ(EncodeQuotedPrintable("abc\r\n", true), "abc\r\n");
}

TEST(QuotedPrintableEncode, LongLinesGetSoftBreaksAndReadBack) {
  std::string text;
  // As 7 and 256 share no factor, this runs through all byte values, including CR and LF standing
  // alone.
  for (int i = 0; i < 3000; ++i) text += static_cast<char>(i * 7 % 256);
  text += "\r\n" + std::string(200, '=') + " x \r\nend";
  const std::string encoded = EncodeQuotedPrintable(text);
  size_t start = 0;
  while (start < encoded.size()) {
    size_t end = encoded.find("\r\n", start);
    if (end == std::string::npos) end = encoded.size();
    EXPECT_LE(end - start, 76u);
    start = end + 2;
  }
  // What the reader decodes is the text with its line breaks made CR LF.
  std::string expected;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      expected += "\r\n";
    } else {
      expected += text[i];
    }
  }
  EXPECT_EQ(DecodeQuotedPrintableBody(encoded), expected);
}

TEST(Base64Lines, SeventySixCharactersALine) {
  // 57 bytes fill a line exactly (57 / 3 * 4 = 76); 58 leave one byte for a second line of four
  // characters.
  for (size_t size : {0u, 1u, 56u, 57u, 58u, 114u, 1000u}) {
    std::string data;
    for (size_t i = 0; i < size; ++i) data += static_cast<char>(i * 31);
    std::string out = "x";
    AppendBase64Lines(data, out);
    ASSERT_EQ(out[0], 'x');
    const std::string encoded = out.substr(1);
    if (size == 0) {
      EXPECT_EQ(encoded, "");
      continue;
    }
    EXPECT_TRUE(encoded.ends_with("\r\n"));
    for (size_t at = 0; at < encoded.size();) {
      const size_t end = encoded.find("\r\n", at);
      EXPECT_LE(end - at, 76u);
      // Only the last line may be shorter than 76.
      if (end + 2 < encoded.size()) {
        EXPECT_EQ(end - at, 76u);
      }
      at = end + 2;
    }
    EXPECT_EQ(DecodeBase64Body(encoded), data) << size;
  }
}

TEST(MailDate, InAGivenZone) {
  // The offset is in minutes east of Greenwich and labels the time without shifting it: -330 is
  // -(5 * 60 + 30), written -0530, and the clock still reads 09:05:03.
  const TDateTime date = EncodeDate(2026, 12, 4) + EncodeTime(9, 5, 3, 0);
  EXPECT_EQ(FormatMailDateInZone(date, 60), "Fri, 4 Dec 2026 09:05:03 +0100");
  EXPECT_EQ(FormatMailDateInZone(date, -330), "Fri, 4 Dec 2026 09:05:03 -0530");
  EXPECT_EQ(FormatMailDateInZone(date, 0), "Fri, 4 Dec 2026 09:05:03 +0000");
}

}  // namespace
}  // namespace kx
