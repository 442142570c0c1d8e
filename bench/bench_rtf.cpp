// Compressed RTF: decoding a realistic 1 MB message body, and the CRC-32.
#include <benchmark/benchmark.h>

#include <string>

#include "kxmsg/compressed_rtf.h"
#include "kxmsg/property.h"
#include "platform/stream.h"
#include "tests/support/rtf_compressor.h"

namespace {

// An RTF body as mail clients write it: a header with font and colour tables, then
// paragraphs of running text with formatting groups, about 1 MB in all.
std::string MakeRtfBody() {
  static const char* const kWords[] = {
      "the",      "meeting", "agenda",   "project", "quarterly", "report",   "please", "review",
      "attached", "budget",  "schedule", "team",    "customer",  "delivery", "update", "thanks",
      "regards",  "next",    "week",     "Monday",  "invoice",   "contract", "draft",  "final"};
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss Arial;}"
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
  std::string stream = kx::test::CompressRtf(text);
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

void BM_Crc32(benchmark::State& state) {
  const Body& body = TheBody();
  for (auto _ : state) benchmark::DoNotOptimize(kx::Crc32(body.text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.text.size()));
}
BENCHMARK(BM_Crc32)->Unit(benchmark::kMicrosecond);

}  // namespace
