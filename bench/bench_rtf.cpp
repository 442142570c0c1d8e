// Compressed RTF: decoding and compressing a realistic 1 MB message body, and the CRC-32.
// RTF bodies for people: rendering a native 1 MB body as HTML and as text, and giving back
// the HTML of a 1 MB HTML-encapsulated one.
#include <benchmark/benchmark.h>

#include <string>

#include "codepage/rtf_render.h"
#include "kxmsg/compressed_rtf.h"
#include "kxmsg/property.h"
#include "platform/stream.h"

namespace {

// An RTF body as mail clients write it: a header with font and colour tables, then
// paragraphs of running text with formatting groups, about 1 MB in all.
std::string MakeRtfBody(bool from_html = true) {
  static const char* const kWords[] = {
      "the",      "meeting", "agenda",   "project", "quarterly", "report",   "please", "review",
      "attached", "budget",  "schedule", "team",    "customer",  "delivery", "update", "thanks",
      "regards",  "next",    "week",     "Monday",  "invoice",   "contract", "draft",  "final"};
  std::string rtf = std::string("{\\rtf1\\ansi\\ansicpg1252") + (from_html ? "\\fromhtml1 " : " ") +
                    "\\deff0{\\fonttbl{\\f0\\fswiss Arial;}"
                    "{\\f1\\fmodern Courier New;}{\\f2\\fnil\\fcharset2 Symbol;}}\r\n"
                    "{\\colortbl\\red0\\green0\\blue0;\\red0\\green0\\blue255;}\r\n";
  uint32_t x = 12345;
  auto next = [&] { return x = x * 1103515245u + 12345u; };
  while (rtf.size() < (1u << 20)) {
    rtf += "\\pard\\plain\\f0\\fs20 ";
    int words = 20 + static_cast<int>(next() % 60);
    for (int i = 0; i < words; ++i) {
      const char* word = kWords[(next() >> 8) % (sizeof kWords / sizeof *kWords)];
      switch ((next() >> 12) % 16) {
        case 0:
          rtf += "{\\b ";
          rtf += word;
          rtf += "}";
          break;
        case 1:
          rtf += "{\\i ";
          rtf += word;
          rtf += "}";
          break;
        case 2:
          rtf += "{\\cf1\\ul ";
          rtf += word;
          rtf += "}";
          break;
        case 3:
          rtf += std::to_string(next() % 100000);
          break;
        default:
          rtf += word;
      }
      rtf += (next() % 12 == 0) ? ", " : " ";
    }
    rtf += ".\\par\r\n";
  }
  rtf += "}";
  return rtf;
}

struct Body {
  std::string text = MakeRtfBody();
  std::string stream = kx::CompressRtfStream(text);
};

const Body& TheBody() {
  static const Body body;
  return body;
}

void BM_DecompressRtf(benchmark::State& state) {
  const Body& body = TheBody();
  for (auto _ : state) {
    uint8_t kind = kx::kRtfKindNone;
    int64_t value_size = 0;
    std::string text = kx::DecompressRtfStream(body.stream, kind, value_size);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.text.size()));
  state.counters["compressed_bytes"] = static_cast<double>(body.stream.size());
  state.counters["text_bytes"] = static_cast<double>(body.text.size());
}
BENCHMARK(BM_DecompressRtf)->Unit(benchmark::kMicrosecond);

// What the MSG writer does with a new or changed body. The output size and the ratio are
// reported beside the speed, so that a faster compressor that compresses less shows.
void BM_CompressRtf(benchmark::State& state) {
  const Body& body = TheBody();
  size_t compressed = 0;
  for (auto _ : state) {
    std::string stream = kx::CompressRtfStream(body.text);
    compressed = stream.size();
    benchmark::DoNotOptimize(stream.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.text.size()));
  state.counters["compressed_bytes"] = static_cast<double>(compressed);
  state.counters["ratio"] = static_cast<double>(body.text.size()) / static_cast<double>(compressed);
}
BENCHMARK(BM_CompressRtf)->Unit(benchmark::kMicrosecond);

// The same through the property, as the MSG reader loads it from a stream.
void BM_ReadValueCompressedRtf(benchmark::State& state) {
  const Body& body = TheBody();
  for (auto _ : state) {
    kx::TMSGProperties list(nullptr);
    auto* property = list.AddItemOf<kx::TMSGPropertyCompressedRTF>();
    kx::TMemoryView stream(body.stream);
    property->ReadValue(stream, static_cast<int64_t>(body.stream.size()));
    benchmark::DoNotOptimize(property->Value().Bytes().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.text.size()));
}
BENCHMARK(BM_ReadValueCompressedRtf)->Unit(benchmark::kMicrosecond);

// As the MSG reader loads a body: keeping the stream as well, for the writer. The difference
// to BM_ReadValueCompressedRtf is what keeping costs a load.
void BM_ReadStreamCompressedRtf(benchmark::State& state) {
  const Body& body = TheBody();
  for (auto _ : state) {
    kx::TMSGProperties list(nullptr);
    auto* property = list.AddItemOf<kx::TMSGPropertyCompressedRTF>();
    kx::TMemoryView stream(body.stream);
    property->ReadStream(stream, static_cast<int64_t>(body.stream.size()));
    benchmark::DoNotOptimize(property->Value().Bytes().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.text.size()));
}
BENCHMARK(BM_ReadStreamCompressedRtf)->Unit(benchmark::kMicrosecond);

// What the writer does for a body read from a file: decode the kept stream again to see
// that the value is unchanged, then hand out the stream.
void BM_StreamBytesOfUnchangedRtf(benchmark::State& state) {
  const Body& body = TheBody();
  kx::TMSGProperties list(nullptr);
  auto* property = list.AddItemOf<kx::TMSGPropertyCompressedRTF>();
  kx::TMemoryView stream(body.stream);
  property->ReadStream(stream, static_cast<int64_t>(body.stream.size()));
  for (auto _ : state) {
    std::string scratch;
    benchmark::DoNotOptimize(property->StreamBytes(kx::RtfStreamForm::kCompressed, scratch).data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.text.size()));
}
BENCHMARK(BM_StreamBytesOfUnchangedRtf)->Unit(benchmark::kMicrosecond);

void BM_RtfCrc32(benchmark::State& state) {
  const Body& body = TheBody();
  for (auto _ : state) benchmark::DoNotOptimize(kx::RtfCrc32(body.text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.text.size()));
}
BENCHMARK(BM_RtfCrc32)->Unit(benchmark::kMicrosecond);

// The same running text as native RTF (what WordPad or Outlook's rich-text editor writes),
// with a few accented words and a table now and then, about 1 MB.
const std::string& NativeBody() {
  static const std::string body = [] {
    std::string rtf = MakeRtfBody(false);
    rtf.pop_back();  // the closing brace
    for (int i = 0; i < 200; ++i) {
      rtf +=
          "\\pard caf\\'e9 na\\'efve r\\'e9sum\\'e9 \\u8364? 100\\par\r\n"
          "\\trowd\\cellx2000\\cellx4000\\pard\\intbl item\\cell 42\\cell\\row\\pard\r\n";
    }
    rtf += "}";
    return rtf;
  }();
  return body;
}

// HTML as Outlook wraps it: each tag in an htmltag group, the RTF view of the text between
// \htmlrtf and \htmlrtf0.
const std::string& EncapsulatedBody() {
  static const std::string body = [] {
    std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n"
        "{\\*\\htmltag19 <html>}{\\*\\htmltag34 <head>}{\\*\\htmltag41 </head>}"
        "{\\*\\htmltag50 <body>}\r\n";
    uint32_t x = 777;
    while (rtf.size() < (1u << 20)) {
      x = x * 1103515245u + 12345u;
      rtf +=
          "{\\*\\htmltag64 <p class=MsoNormal>}\\htmlrtf {\\htmlrtf0 Please review the "
          "attached {\\*\\htmltag84 <b>}\\htmlrtf {\\b \\htmlrtf0 quarterly report";
      rtf += std::to_string(x % 1000);
      rtf +=
          "{\\*\\htmltag92 </b>}\\htmlrtf }\\htmlrtf0  before Monday; caf\\'e9 at 10:00."
          "{\\*\\htmltag84 &nbsp;}\\htmlrtf \\'a0\\htmlrtf0 \r\n"
          "{\\*\\htmltag72 </p>}\\htmlrtf }\\htmlrtf0 \\htmlrtf \\par \\htmlrtf0 \r\n";
    }
    rtf += "{\\*\\htmltag58 </body>}{\\*\\htmltag27 </html>}}";
    return rtf;
  }();
  return body;
}

void BM_RenderRtfAsHtml(benchmark::State& state) {
  const std::string& rtf = NativeBody();
  size_t out_size = 0;
  for (auto _ : state) {
    std::u16string html = kx::RenderRtfAsHtml(rtf);
    out_size = html.size();
    benchmark::DoNotOptimize(html.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rtf.size()));
  state.counters["rtf_bytes"] = static_cast<double>(rtf.size());
  state.counters["html_units"] = static_cast<double>(out_size);
}
BENCHMARK(BM_RenderRtfAsHtml)->Unit(benchmark::kMicrosecond);

void BM_RenderRtfAsText(benchmark::State& state) {
  const std::string& rtf = NativeBody();
  for (auto _ : state) {
    std::u16string text = kx::RenderRtfAsText(rtf);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rtf.size()));
}
BENCHMARK(BM_RenderRtfAsText)->Unit(benchmark::kMicrosecond);

void BM_DeEncapsulateRtf(benchmark::State& state) {
  const std::string& rtf = EncapsulatedBody();
  for (auto _ : state) {
    std::u16string html = kx::DeEncapsulateRtf(rtf);
    benchmark::DoNotOptimize(html.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rtf.size()));
  state.counters["rtf_bytes"] = static_cast<double>(rtf.size());
}
BENCHMARK(BM_DeEncapsulateRtf)->Unit(benchmark::kMicrosecond);

}  // namespace
