// TNEF reader throughput: one stream with a 50 MB attachment (bytes/s), and the real files
// of the corpus (files/s).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kxmsg/tnef_reader.h"
#include "platform/exception.h"
#include "platform/stream.h"

namespace {

namespace fs = std::filesystem;

void PutU16(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void PutU32(std::string& out, uint32_t value) {
  PutU16(out, static_cast<uint16_t>(value));
  PutU16(out, static_cast<uint16_t>(value >> 16));
}

void PutRecord(std::string& out, uint8_t level, uint32_t attribute, const std::string& data) {
  out += static_cast<char>(level);
  PutU32(out, attribute);
  PutU32(out, static_cast<uint32_t>(data.size()));
  out += data;
  PutU16(out, 0);  // checksum; the reader does not compare it
}

// A message with a subject, a small property block and one attachment of `size` bytes.
std::string StreamWithAttachment(size_t size) {
  std::string out;
  PutU32(out, 0x223E9F78);
  PutU16(out, 1);
  std::string version;
  PutU32(version, 0x00010000);
  PutRecord(out, 1, 0x00089006, version);
  PutRecord(out, 1, 0x00018004, std::string("Quarterly figures") + '\0');
  std::string props;
  PutU32(props, 2);
  PutU32(props, 0x0E080003);
  PutU32(props, static_cast<uint32_t>(size));
  PutU32(props, 0x00170003);
  PutU32(props, 1);
  PutRecord(out, 1, 0x00069003, props);
  PutRecord(out, 2, 0x00069002, std::string(14, '\0'));
  PutRecord(out, 2, 0x00018010, std::string("figures.bin") + '\0');
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 + (i >> 12));
  PutRecord(out, 2, 0x0006800F, data);
  return out;
}

void BM_TnefLargeAttachment(benchmark::State& state) {
  const std::string bytes = StreamWithAttachment(static_cast<size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    kx::TMemoryView view(bytes);
    kx::TKXTNEFFile reader;
    reader.LoadFromStream(view);
    benchmark::DoNotOptimize(reader.Properties().Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_TnefLargeAttachment)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_TnefCorpusFiles(benchmark::State& state) {
  const fs::path dir = fs::path(LODRIX_CORPUS_DIR) / "tnef";
  if (!fs::is_directory(dir)) {
    state.SkipWithError("no TNEF corpus");
    return;
  }
  std::vector<std::string> files;
  int64_t total_bytes = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    files.push_back(kx::ReadWholeFile(entry.path().string()));
    total_bytes += static_cast<int64_t>(files.back().size());
  }
  for (auto _ : state) {
    for (const std::string& bytes : files) {
      kx::TMemoryView view(bytes);
      kx::TKXTNEFFile reader;
      try {
        reader.LoadFromStream(view);
      } catch (const kx::Exception&) {
      }
      benchmark::DoNotOptimize(reader.Properties().Count());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(files.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * total_bytes);
}
BENCHMARK(BM_TnefCorpusFiles)->Unit(benchmark::kMillisecond);

}  // namespace
