// The real-world mix: every file of the corpus folder of one format loaded from memory and
// touched the way `lodrix bench` does (the same LoadAndTouch), in bytes per second of file.
// Files that do not load are dropped before timing, as the bench command drops them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/load_touch.h"
#include "kxmsg/formats.h"
#include "platform/stream.h"

namespace {

namespace fs = std::filesystem;

struct Corpus {
  std::vector<std::string> files;  // the bytes of each file that loads
  int64_t bytes = 0;
  bool present = false;
};

// Read once per format and kept for the whole run, so timing sees memory only.
const Corpus& LoadCorpus(kx::MessageFormat format) {
  static Corpus corpora[3];
  static bool loaded[3] = {};
  const int slot = static_cast<int>(format);
  Corpus& corpus = corpora[slot];
  if (loaded[slot]) return corpus;
  loaded[slot] = true;
  kx::cli::KeepFreedMemoryForTheNextFile();
  const fs::path dir = fs::path(LODRIX_CORPUS_DIR) / kx::FormatName(format);
  if (!fs::is_directory(dir)) return corpus;
  corpus.present = true;
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::unique_ptr<kx::TKXMessage> reader = kx::MakeReader(format);
  for (const fs::path& path : paths) {
    try {
      std::string bytes = kx::ReadWholeFile(path.string());
      kx::cli::LoadAndTouch(*reader, bytes);
      corpus.bytes += static_cast<int64_t>(bytes.size());
      corpus.files.push_back(std::move(bytes));
    } catch (...) {
      // Not part of the mix that is timed.
    }
  }
  return corpus;
}

void BM_CorpusMix(benchmark::State& state, kx::MessageFormat format) {
  const Corpus& corpus = LoadCorpus(format);
  if (!corpus.present) {
    state.SkipWithError((std::string("no corpus folder for ") + kx::FormatName(format)).c_str());
    return;
  }
  std::unique_ptr<kx::TKXMessage> reader = kx::MakeReader(format);
  size_t touched = 0;
  for (auto _ : state) {
    for (const std::string& bytes : corpus.files) {
      touched += kx::cli::LoadAndTouch(*reader, bytes);
    }
  }
  benchmark::DoNotOptimize(touched);
  state.SetBytesProcessed(state.iterations() * corpus.bytes);
  state.counters["files"] = benchmark::Counter(
      static_cast<double>(corpus.files.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_CorpusMix, msg, kx::MessageFormat::kMsg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CorpusMix, tnef, kx::MessageFormat::kTnef)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CorpusMix, eml, kx::MessageFormat::kEml)->Unit(benchmark::kMillisecond);

}  // namespace
