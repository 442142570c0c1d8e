// Loading .msg files: one large message from a file (throughput in bytes per second of
// file), messages of 1 to 64 MB from memory, and the real-world corpus file by file (files
// and bytes per second).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kxmsg/msg_reader.h"
#include "platform/buffer.h"
#include "platform/cfb/cfb.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "tests/support/corpus_files.h"
#include "tests/support/le_bytes.h"
#include "tests/support/msg_builder.h"

namespace {

namespace fs = std::filesystem;

// A message with a subject, a body, one recipient and one attachment of `size` bytes.
std::string MakeMessage(size_t attachment_size) {
  kx::test::MsgBuilder message;
  message.AddInt32(0x0E07, 1).AddFileTime(0x0039, 132537600000000000ULL).AddInt32(0x3FDE, 1252);
  message.AddUnicode(0x0037, u"A message with a large attachment")
      .AddUnicode(0x1000, std::u16string(2000, u'b'))
      .AddUnicode(0x001A, u"IPM.Note");
  message.AddRecipient()
      .AddInt32(0x0C15, 1)
      .AddUnicode(0x3001, u"Ann Example")
      .AddUnicode(0x3003, u"ann@example.com");
  message.AddAttachment()
      .AddInt32(0x3705, 1)
      .AddUnicode(0x3707, u"large.bin")
      .AddBinary(0x3701, kx::test::PseudoRandomBytes(attachment_size));
  return message.Build();
}

const std::string& LargeMessagePath() {
  static const std::string path = [] {
    const std::string p =
        (fs::temp_directory_path() / ("lodrix_bench_msg_" + std::to_string(::getpid()) + ".msg"))
            .string();
    const std::string bytes = MakeMessage(50u << 20);
    kx::TFileStream out(p, kx::FileMode::kCreate);
    out.WriteBytes(bytes);
    std::atexit([] { std::remove(LargeMessagePath().c_str()); });
    return p;
  }();
  return path;
}

void BM_LoadLargeMessageFromFile(benchmark::State& state) {
  const std::string& path = LargeMessagePath();
  const auto size = static_cast<int64_t>(fs::file_size(path));
  for (auto _ : state) {
    kx::TKXMSGFile reader;
    reader.LoadFromFile(path);
    benchmark::DoNotOptimize(reader.Properties().Count());
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_LoadLargeMessageFromFile)->Unit(benchmark::kMillisecond);

// One message of 1 to 64 MB loaded from memory, for time per byte across sizes: a reader
// that copies or walks more than it must shows as a rate that falls as the file grows.
void BM_LoadMessageFromMemory(benchmark::State& state) {
  const std::string bytes = MakeMessage(static_cast<size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    kx::TKXMSGFile reader;
    kx::TMemoryView view(bytes);
    reader.LoadFromStream(view);
    benchmark::DoNotOptimize(reader.Properties().Count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadMessageFromMemory)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond);

// The floor under the rate above: the one copy a load cannot avoid, the attachment's bytes
// into a fresh value of their own (memcpy into a new buffer, its pages faulted in), at the
// same sizes.
void BM_CopyIntoFreshBuffer(benchmark::State& state) {
  const std::string source(static_cast<size_t>(state.range(0)) << 20, 'x');
  for (auto _ : state) {
    std::string copy = kx::ReserveBuffer<std::string>(source.size());
    copy.append(source);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_CopyIntoFreshBuffer)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_LoadCorpusFileByFile(benchmark::State& state) {
  const std::vector<fs::path> files = kx::test::CorpusFiles("msg");
  if (files.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  int64_t bytes = 0;
  for (const fs::path& file : files) bytes += static_cast<int64_t>(fs::file_size(file));
  for (auto _ : state) {
    for (const fs::path& file : files) {
      kx::TKXMSGFile reader;
      try {
        reader.LoadFromFile(file.string());
      } catch (const kx::Exception&) {
      }
      benchmark::DoNotOptimize(reader.Properties().Count());
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["files"] = benchmark::Counter(
      static_cast<double>(files.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadCorpusFileByFile)->Unit(benchmark::kMillisecond);

}  // namespace
