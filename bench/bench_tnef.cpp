// TNEF reader throughput: one stream with an attachment of 1 to 64 MB (bytes/s), and the real
// files of the corpus (files/s).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kxmsg/tnef_reader.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "tests/support/corpus_files.h"
#include "tests/support/le_bytes.h"
#include "tests/support/tnef_builder.h"

namespace {

namespace fs = std::filesystem;

// A message with a subject, a small property block and one attachment of `size` bytes.
std::string StreamWithAttachment(size_t size) {
  namespace tnef = kx::test::tnef;
  kx::test::TnefPropertyBlock props;
  // The size is narrowed to 32 bits, which the largest registered argument still fits: 64 << 20 is
  // 67,108,864.
  props.Int32(0x0E080003, static_cast<int32_t>(size)).Int32(0x00170003, 1);
  return kx::test::TnefBuilder()
      .Version()
      .Message(tnef::kAttSubject, kx::test::Cstr("Quarterly figures"))
      .MessageProps(props)
      .Attachment(tnef::kAttAttachRendData, std::string(14, '\0'))
      .Attachment(tnef::kAttAttachTitle, kx::test::Cstr("figures.bin"))
      .Attachment(tnef::kAttAttachData, kx::test::PseudoRandomBytes(size))
      .Bytes();
}

void BM_TnefLargeAttachment(benchmark::State& state) {
  // The argument counts units of 2^20 bytes, so 50 gives an attachment of 52,428,800 bytes. The
  // stream is built once, before the timed loop.
  const std::string bytes = StreamWithAttachment(static_cast<size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    // A new view and reader in each iteration make every load start at the beginning of the stream
    // with an empty reader; creating and destroying them is timed too.
    kx::TMemoryView view(bytes);
    kx::TKXTNEFFile reader;
    reader.LoadFromStream(view);
    benchmark::DoNotOptimize(reader.Properties().Count());
  }
  // The rate covers the whole stream, so the bytes around the attachment count as well.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}
// 50 MB as the large-attachment figure; 1 to 64 MB for time per byte across sizes.
BENCHMARK(BM_TnefLargeAttachment)
    ->Arg(50)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond);

void BM_TnefCorpusFiles(benchmark::State& state) {
  std::vector<std::string> files;
  int64_t total_bytes = 0;
  for (const fs::path& path : kx::test::CorpusFiles("tnef")) {
    // Reading the files here keeps disk access out of the timing.
    files.push_back(kx::ReadWholeFile(path.string()));
    total_bytes += static_cast<int64_t>(files.back().size());
  }
  if (files.empty()) {
    // SkipWithError only marks the run as failed; the return is what leaves the function.
    state.SkipWithError("no TNEF corpus");
    return;
  }
  for (auto _ : state) {
    for (const std::string& bytes : files) {
      kx::TMemoryView view(bytes);
      kx::TKXTNEFFile reader;
      // A file that raises kx::Exception does not end the pass: the time until it fails is
      // measured, and it still counts in both totals below.
      try {
        reader.LoadFromStream(view);
      } catch (const kx::Exception&) {
      }
      benchmark::DoNotOptimize(reader.Properties().Count());
    }
  }
  // One iteration is a pass over the whole corpus: 10 iterations over 30 files give 300 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(files.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * total_bytes);
}
BENCHMARK(BM_TnefCorpusFiles)->Unit(benchmark::kMillisecond);

}  // namespace
