// Loading .eml messages: one large message with a base64 attachment (throughput), messages of
// 1 to 64 MB (time per byte across sizes), and messages of many small parts (time per part
// should stay flat as the count grows).
#include <benchmark/benchmark.h>

#include <string>

#include "codepage/codecs.h"
#include "kxmsg/eml_reader.h"
#include "kxmsg/eml_reader_internal.h"
#include "platform/stream.h"
#include "tests/support/le_bytes.h"

namespace {

// Base64 in lines of 76 characters, as mail programs write it.
std::string Base64Lines(const std::string& data) {
  std::string flat = kx::EncodeBase64(data);
  std::string out;
  out.reserve(flat.size() + flat.size() / 38 + 4);
  size_t column = 0;
  for (char c : flat) {
    if (c == '\r' || c == '\n') continue;
    out += c;
    if (++column == 76) {
      out += "\r\n";
      column = 0;
    }
  }
  if (column != 0) out += "\r\n";
  return out;
}

std::string LargeMessage(size_t attachment_bytes) {
  const std::string data = kx::test::PseudoRandomBytes(attachment_bytes, 7);
  return "From: Ann Lee <ann@example.com>\r\nTo: Bo <bo@example.com>\r\n"
         "Subject: =?utf-8?Q?Quarterly_report?=\r\nDate: Tue, 1 Feb 2005 13:04:05 +0300\r\n"
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"==b1==\"\r\n\r\n"
         "--==b1==\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nSee the attachment.\r\n"
         "--==b1==\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n" +
         Base64Lines(data) + "--==b1==--\r\n";
}

std::string ManyParts(int parts) {
  std::string text = "Subject: parts\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
  for (int i = 0; i < parts; ++i) {
    if (i % 2 == 0) {
      text += "--b\r\nContent-Type: text/plain\r\n\r\npart " + std::to_string(i) + "\r\n";
    } else {
      text += "--b\r\nContent-Type: application/octet-stream; name=\"p" + std::to_string(i) +
              ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n";
    }
  }
  return text + "--b--\r\n";
}

// Loads `text` once per iteration, in bytes per second of text.
void LoadEachIteration(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    kx::TKXEMLFile reader;
    kx::TMemoryView view(text);
    reader.LoadFromStream(view);
    benchmark::DoNotOptimize(reader.Properties().Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void BM_LoadLargeBase64Attachment(benchmark::State& state) {
  const std::string text = LargeMessage(static_cast<size_t>(state.range(0)) << 20);
  LoadEachIteration(state, text);
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
// 37 MB of data is a message of about 50 MB.
BENCHMARK(BM_LoadLargeBase64Attachment)->Arg(37)->Unit(benchmark::kMillisecond)->UseRealTime();

// Messages of 1 to 64 MB (the argument is the file's size), for time per byte across sizes:
// base64 lines carry 57 bytes of data in 78 bytes of text.
void BM_LoadMessageOfSize(benchmark::State& state) {
  LoadEachIteration(state, LargeMessage((static_cast<size_t>(state.range(0)) << 20) / 78 * 57));
}
BENCHMARK(BM_LoadMessageOfSize)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_LoadManyParts(benchmark::State& state) {
  const int parts = static_cast<int>(state.range(0));
  const std::string text = ManyParts(parts);
  for (auto _ : state) {
    kx::TKXEMLFile reader;
    kx::TMemoryView view(text);
    reader.LoadFromStream(view);
    benchmark::DoNotOptimize(reader.Properties().Count());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * parts);
  state.SetComplexityN(parts);
}
BENCHMARK(BM_LoadManyParts)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_DecodeManyEncodedWords(benchmark::State& state) {
  std::string subject;
  for (int64_t i = 0; i < state.range(0); ++i) subject += "=?utf-8?B?w6lk?= ";
  kx::TEmlReaderInternals reader;
  for (auto _ : state) benchmark::DoNotOptimize(reader.DecodeWords(subject));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DecodeManyEncodedWords)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);

}  // namespace
