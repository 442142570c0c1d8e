// Compound files: reading a big stream out of a file in memory, and writing a file of many
// small streams plus one big one.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/cfb/cfb.h"
#include "tests/support/le_bytes.h"

namespace {

constexpr size_t kBigStream = 64u << 20;

const std::string& FileWithBigStream() {
  static const std::string bytes = [] {
    auto file = kx::cfb::CompoundFile::CreateMemory();
    std::string data = kx::test::PseudoRandomBytes(kBigStream);
    file->Root().CreateStream(u"small")->Write("x", 1);
    file->Root().CreateStream(u"big")->Write(data.data(), data.size());
    file->Commit();
    return file->Bytes();
  }();
  return bytes;
}

// Opening the file and the stream, then reading all 64 MB into one buffer.
void BM_ReadBigStream(benchmark::State& state) {
  auto file = kx::cfb::CompoundFile::OpenMemory(FileWithBigStream());
  std::string buffer(kBigStream, '\0');
  for (auto _ : state) {
    auto stream = file->Root().OpenStream(u"big");
    size_t got = stream->Read(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(got);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBigStream);
}
BENCHMARK(BM_ReadBigStream)->Unit(benchmark::kMillisecond);

// Reading the same stream in 64 KB pieces, as a parser pulling through a TStream would.
void BM_ReadBigStreamInPieces(benchmark::State& state) {
  auto file = kx::cfb::CompoundFile::OpenMemory(FileWithBigStream());
  std::string buffer(64 << 10, '\0');
  for (auto _ : state) {
    auto stream = file->Root().OpenStream(u"big");
    kx::cfb::StreamAdapter adapter(*stream);
    size_t total = 0;
    while (size_t got = adapter.Read(buffer.data(), buffer.size())) total += got;
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBigStream);
}
BENCHMARK(BM_ReadBigStreamInPieces)->Unit(benchmark::kMillisecond);

// Opening a 64 MB file already in memory: header, FAT and directory (the copy of the
// bytes handed over is made outside the timing).
void BM_OpenFile(benchmark::State& state) {
  const std::string& bytes = FileWithBigStream();
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = bytes;
    state.ResumeTiming();
    auto file = kx::cfb::CompoundFile::OpenMemory(std::move(copy));
    benchmark::DoNotOptimize(file.get());
  }
}
BENCHMARK(BM_OpenFile)->Unit(benchmark::kMillisecond);

// 1000 streams of 10 to 3000 bytes (the mini stream) and one of 32 MB, written and
// committed to bytes in memory.
void BM_WriteManySmallAndOneBig(benchmark::State& state) {
  const std::string big = kx::test::PseudoRandomBytes(32u << 20);
  const std::string small = kx::test::PseudoRandomBytes(3000);
  int64_t bytes = 0;
  for (auto _ : state) {
    auto file = kx::cfb::CompoundFile::CreateMemory();
    kx::cfb::Storage& root = file->Root();
    size_t total = 0;
    for (int i = 0; i < 1000; ++i) {
      size_t size = 10 + static_cast<size_t>(i * 37 % 2990);
      std::string digits = std::to_string(i);
      root.CreateStream(u"__substg1.0_" + std::u16string(digits.begin(), digits.end()))
          ->Write(small.data(), size);
      total += size;
    }
    root.CreateStream(u"big")->Write(big.data(), big.size());
    total += big.size();
    file->Commit();
    benchmark::DoNotOptimize(file->Bytes().data());
    bytes += static_cast<int64_t>(total);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteManySmallAndOneBig)->Unit(benchmark::kMillisecond);

// The floor for the write above: the same 32 MB copied twice into fresh memory (stream
// buffer, then file bytes), which is what page faults alone cost on this machine.
void BM_BaselineTwoFreshCopies(benchmark::State& state) {
  const std::string big = kx::test::PseudoRandomBytes(32u << 20);
  for (auto _ : state) {
    std::string first;
    first.append(big);
    std::string second;
    second.append(first);
    benchmark::DoNotOptimize(second.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (32 << 20));
}
BENCHMARK(BM_BaselineTwoFreshCopies)->Unit(benchmark::kMillisecond);

}  // namespace
