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

namespace {

namespace fs = std::filesystem;

std::string LE16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string LE32(uint32_t v) { return LE16(v & 0xFFFF) + LE16(v >> 16); }
std::string LE64(uint64_t v) {
  return LE32(static_cast<uint32_t>(v)) + LE32(static_cast<uint32_t>(v >> 32));
}
std::string Entry(uint16_t type, uint16_t id, uint64_t value) {
  return LE16(type) + LE16(id) + LE32(6) + LE64(value);
}

void Put(kx::cfb::Storage& storage, const std::u16string& name, const std::string& bytes) {
  storage.CreateStream(name)->Write(bytes.data(), bytes.size());
}

std::string Utf16(const std::u16string& text) {
  std::string bytes;
  for (char16_t c : text) bytes += LE16(c);
  return bytes;
}

// A message with a subject, a body, one recipient and one attachment of `size` bytes.
std::string MakeMessage(size_t attachment_size) {
  auto file = kx::cfb::CompoundFile::CreateMemory();
  kx::cfb::Storage& root = file->Root();
  Put(root, u"__properties_version1.0",
      std::string(8, '\0') + LE32(1) + LE32(1) + LE32(1) + LE32(1) + std::string(8, '\0') +
          Entry(3, 0x0E07, 1) + Entry(64, 0x0039, 132537600000000000ULL) + Entry(3, 0x3FDE, 1252));
  Put(root, u"__substg1.0_0037001F", Utf16(u"A message with a large attachment"));
  Put(root, u"__substg1.0_1000001F", Utf16(std::u16string(2000, u'b')));
  Put(root, u"__substg1.0_001A001F", Utf16(u"IPM.Note"));

  auto recipient = root.CreateStorage(u"__recip_version1.0_#00000000");
  Put(*recipient, u"__properties_version1.0", std::string(8, '\0') + Entry(3, 0x0C15, 1));
  Put(*recipient, u"__substg1.0_3001001F", Utf16(u"Ann Example"));
  Put(*recipient, u"__substg1.0_3003001F", Utf16(u"ann@example.com"));

  auto attachment = root.CreateStorage(u"__attach_version1.0_#00000000");
  Put(*attachment, u"__properties_version1.0", std::string(8, '\0') + Entry(3, 0x3705, 1));
  Put(*attachment, u"__substg1.0_3707001F", Utf16(u"large.bin"));
  std::string data(attachment_size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  Put(*attachment, u"__substg1.0_37010102", data);
  file->Commit();
  return file->Bytes();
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
  const fs::path dir = fs::path(LODRIX_CORPUS_DIR) / "msg";
  if (!fs::is_directory(dir)) {
    state.SkipWithError("no corpus");
    return;
  }
  std::vector<std::string> files;
  int64_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    files.push_back(entry.path().string());
    bytes += static_cast<int64_t>(entry.file_size());
  }
  std::sort(files.begin(), files.end());
  for (auto _ : state) {
    for (const std::string& file : files) {
      kx::TKXMSGFile reader;
      try {
        reader.LoadFromFile(file);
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
