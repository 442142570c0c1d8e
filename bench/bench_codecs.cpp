// Throughput of the text codecs and the ANSI code page conversions on 1, 4 and 16 MB
// inputs (bytes processed counts input bytes).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "codepage/KXMsgCP.h"
#include "codepage/codecs.h"
#include "codepage/rtf_html.h"
#include "platform/ansi.h"
#include "tests/support/le_bytes.h"

namespace kx {
namespace {

// Builds synthetic mail text, base64, entity-laden HTML and RTF, then times one codec call per
// iteration on it. Inputs are prepared before the timing loop, so only the conversion counts, plus
// a string copy where the decoder works in place. The local generators use fixed seeds, which
// keeps their text the same from run to run. The benchmark argument is a target size in bytes; the
// reported rate comes from the actual length of the input, since several generators only come near
// the target.
constexpr int64_t kMiB = 1 << 20;

// Passed to Apply, which calls it at registration; each Arg becomes a separate run that reads its
// byte count through state.range(0).
void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1 * kMiB)->Arg(4 * kMiB)->Arg(16 * kMiB)->Unit(benchmark::kMillisecond);
}

// Western European prose: mostly ASCII, an accented letter now and then.
std::string LatinText(size_t size) {
  // The literal is split before "e" because a hex escape takes every hex digit that follows:
  // "\xDFe" would be read as one oversized character.
  static const char* const kWords[] = {"Gr\xFC\xDF" "e", "caf\xE9", "the", "message", "body",
                                       "na\xEFve", "r\xE9sum\xE9", "and", "of", "text",
                                       "\xC4rger", "mail"};
  std::mt19937 rng(11);
  std::string text;
  // The loop can overshoot by at most one 7-letter word and a line break, so 16 spare bytes rule
  // out a reallocation.
  text.reserve(size + 16);
  size_t column = 0;
  while (text.size() < size) {
    const char* word = kWords[rng() % std::size(kWords)];
    text += word;
    column += std::char_traits<char>::length(word);
    // The break comes after the word that passes column 70, so lines run somewhat over: a blank at
    // column 71 followed by "message" gives 78.
    if (column > 70) {
      text += "\r\n";
      column = 0;
    } else {
      text += ' ';
      ++column;
    }
  }
  // Cuts to the exact size, which may fall inside a word or between CR and LF.
  text.resize(size);
  return text;
}

// Quoted-printable as mail programs write it: lines of at most 76 characters with soft
// breaks, bytes above 126 and "=" escaped.
std::string QuotedPrintableOf(const std::string& plain) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(plain.size() * 5 / 4);
  size_t column = 0;
  for (const char ch : plain) {
    const auto c = static_cast<unsigned char>(ch);
    // CR is dropped and LF alone produces the CRLF, so a pair in the input comes out as one pair,
    // not two line ends.
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\r\n";
      column = 0;
      continue;
    }
    const bool escape = c > 126 || c == '=';
    const size_t width = escape ? 3 : 1;
    // The limit is 75 to leave a column for the soft break's "=". At column 73 a three-character
    // escape would reach 76, so the line is closed first and the escape is never split.
    if (column + width > 75) {
      out += "=\r\n";
      column = 0;
    }
    if (escape) {
      out += '=';
      // High nibble first: 0xE9 becomes "=E9".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
    column += width;
  }
  return out;
}

void BM_EncodeBase64(benchmark::State& state) {
  const std::string data = kx::test::PseudoRandomBytes(static_cast<size_t>(state.range(0)), 1);
  for (auto _ : state) benchmark::DoNotOptimize(EncodeBase64(data));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_EncodeBase64)->Apply(Sizes);

// Four base64 characters carry three bytes, hence the 3/4: for 1 MiB, 786,432 bytes encode to
// 1,048,576 characters before line breaks are added.
void BM_DecodeBase64(benchmark::State& state) {
  // Input: base64 text (with its line breaks) of that many bytes.
  std::string text =
      EncodeBase64(kx::test::PseudoRandomBytes(static_cast<size_t>(state.range(0)) * 3 / 4, 2));
  for (auto _ : state) benchmark::DoNotOptimize(DecodeBase64(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DecodeBase64)->Apply(Sizes);

void BM_DecodeQuotedPrintable(benchmark::State& state) {
  std::string text = QuotedPrintableOf(LatinText(static_cast<size_t>(state.range(0))));
  // Escapes and soft breaks make the text longer than its source, so this cuts it back to the
  // argument; the cut may leave an incomplete escape at the end.
  text.resize(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(DecodeQuotedPrintable(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DecodeQuotedPrintable)->Apply(Sizes);

// Every byte escaped: the worst case for the decoder.
void BM_DecodeQuotedPrintableAllEscaped(benchmark::State& state) {
  std::string text =
      QuotedPrintableOf(kx::test::PseudoRandomBytes(static_cast<size_t>(state.range(0)) / 3, 3));
  for (auto _ : state) benchmark::DoNotOptimize(DecodeQuotedPrintable(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DecodeQuotedPrintableAllEscaped)->Apply(Sizes);

void BM_DecodeUtf8TextLatin(benchmark::State& state) {
  std::u16string wide = WidenAnsi(LatinText(static_cast<size_t>(state.range(0))));
  std::string text = EncodeUtf8Text(wide);
  // Accented letters take two bytes in UTF-8, so this shortens the text and may split a pair. The
  // loop below then strips trailing non-ASCII bytes, so the input ends on a whole character.
  text.resize(static_cast<size_t>(state.range(0)));
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80)) text.pop_back();
  for (auto _ : state) benchmark::DoNotOptimize(DecodeUtf8Text(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DecodeUtf8TextLatin)->Apply(Sizes);

// Russian prose: two-byte sequences and blanks.
void BM_DecodeUtf8TextCyrillic(benchmark::State& state) {
  std::u16string wide;
  std::mt19937 rng(5);
  // One unit in six is a blank of one byte and the rest take two, about 1.83 bytes on average.
  // Dividing by 1.9 keeps the text slightly under the target: 551,882 units for 1 MiB give roughly
  // 1.01 million bytes.
  const auto units = static_cast<size_t>(state.range(0)) * 10 / 19;
  while (wide.size() < units) {
    // U+0430 to U+044F, all of them two-byte sequences in UTF-8.
    wide.push_back(rng() % 6 == 0 ? u' ' : static_cast<char16_t>(0x430 + rng() % 32));
  }
  const std::string text = EncodeUtf8Text(wide);
  for (auto _ : state) benchmark::DoNotOptimize(DecodeUtf8Text(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DecodeUtf8TextCyrillic)->Apply(Sizes);

void BM_EncodeUtf8Text(benchmark::State& state) {
  // Half as many characters as the argument, because each UTF-16 unit counts as two bytes of
  // input.
  const std::u16string wide = WidenAnsi(LatinText(static_cast<size_t>(state.range(0)) / 2));
  for (auto _ : state) benchmark::DoNotOptimize(EncodeUtf8Text(wide));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(wide.size() * 2));
}
BENCHMARK(BM_EncodeUtf8Text)->Apply(Sizes);

void BM_WidenAnsi(benchmark::State& state) {
  const std::string text = kx::test::PseudoRandomBytes(static_cast<size_t>(state.range(0)), 4);
  for (auto _ : state) benchmark::DoNotOptimize(WidenAnsi(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_WidenAnsi)->Apply(Sizes);

void BM_NarrowAnsi(benchmark::State& state) {
  // Input bytes: the UTF-16 text of that many bytes.
  const std::u16string wide =
      WidenAnsi(kx::test::PseudoRandomBytes(static_cast<size_t>(state.range(0)) / 2, 5));
  for (auto _ : state) benchmark::DoNotOptimize(NarrowAnsi(wide));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(wide.size() * 2));
}
BENCHMARK(BM_NarrowAnsi)->Apply(Sizes);

// An HTML body written with numeric references for every Cyrillic letter, a named entity
// per word and now and then an "&#38;", whose replacement takes the careful route.
std::u16string EntityText(size_t bytes) {
  std::mt19937 rng(9);
  std::u16string text;
  const size_t units = bytes / 2;
  while (text.size() < units) {
    // Three to eight letters a word, each written as a seven-unit reference such as "&#1072;".
    const int letters = 3 + static_cast<int>(rng() % 6);
    for (int i = 0; i < letters; ++i) {
      for (char c : "&#" + std::to_string(1072 + rng() % 32) + ";") {
        if (c != '\0') text.push_back(static_cast<char16_t>(c));
      }
    }
    // Values 4 to 7 fall to the default, so about half the words are followed by a plain blank.
    switch (rng() % 8) {
      case 0: text += u"&amp; "; break;
      case 1: text += u"&nbsp;"; break;
      case 2: text += u"&lt;b&gt;"; break;
      case 3: text += u"&#38; "; break;
      default: text += u" "; break;
    }
  }
  // The cut can leave an unfinished reference at the end of the text.
  text.resize(units);
  return text;
}

void BM_DecodeHtmlEntities(benchmark::State& state) {
  const std::u16string text = EntityText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // Decoding changes its argument, so each iteration needs a fresh undecoded copy; the copying
    // is part of the measured time.
    std::u16string copy = text;
    DecodeHtmlEntities(copy);
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size() * 2));
}
BENCHMARK(BM_DecodeHtmlEntities)->Apply(Sizes);

// Every reference different: ten thousand distinct references, half of them behind an
// "&#38;" that forces an exact pass.
void BM_DecodeHtmlEntitiesDistinct(benchmark::State& state) {
  std::u16string text;
  const auto units = static_cast<size_t>(state.range(0)) / 2;
  // Numbers run from 256 to 10255 and then repeat. Even ones are followed by a blank and odd ones
  // by "&#38;": "&#256; &#257;&#38;". One cycle takes about 99,500 units, so even the 1 MiB input
  // goes round five times.
  for (uint32_t i = 0; text.size() < units; ++i) {
    for (char c : "&#" + std::to_string(256 + i % 10000) + ";" + (i % 2 ? "&#38;" : " ")) {
      if (c != '\0') text.push_back(static_cast<char16_t>(c));
    }
  }
  text.resize(units);
  for (auto _ : state) {
    std::u16string copy = text;
    DecodeHtmlEntities(copy);
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size() * 2));
}
BENCHMARK(BM_DecodeHtmlEntitiesDistinct)->Apply(Sizes);

void BM_EscapeHtmlText(benchmark::State& state) {
  // The word list has no "&", "<" or ">", so the run measures mostly ordinary characters, with
  // line breaks and accented letters between.
  const std::string text = LatinText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(EscapeHtmlText(text, true));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_EscapeHtmlText)->Apply(Sizes);

void BM_RtfToHtml(benchmark::State& state) {
  std::string rtf = "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag241 <!DOCTYPE html PUBLIC>}";
  const auto size = static_cast<size_t>(state.range(0));
  // Each block closes the groups it opens, and only whole blocks are added, so the single brace
  // after the loop balances the one that starts the document. The text therefore ends a little
  // above the requested size.
  while (rtf.size() < size) {
    rtf += "{\\*\\htmltag64 <p>}\\htmlrtf {\\htmlrtf0 Caf\\'e9 text\\par\r\n"
           "{\\*\\htmltag72 </p>}\\htmlrtf }\\htmlrtf0 \\f1\\fs20 more \\b bold\\b0 ";
  }
  rtf += "}";
  for (auto _ : state) benchmark::DoNotOptimize(RtfToHtml(rtf));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rtf.size()));
}
BENCHMARK(BM_RtfToHtml)->Apply(Sizes);

}  // namespace
}  // namespace kx
