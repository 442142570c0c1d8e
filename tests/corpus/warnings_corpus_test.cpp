// Load warnings on real files: every damaged file of the corpus that loads says what it
// salvaged, and the other files load without a word, but for the ones listed (with the
// fault of each) in expected_warnings.tsv.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kxmsg/kxmsg.h"
#include "tests/support/corpus_files.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = LODRIX_CORPUS_DIR;

std::vector<fs::path> FilesUnder(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Loads with the format the content shows; null when the load fails.
std::unique_ptr<TKXMessage> Load(const fs::path& file) {
  try {
    return LoadMessageFile(file.string(), DetectFileFormat(file.string()));
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::map<std::string, std::string> ExpectedWarnings() {
  return test::ReadReasonTable(std::string(LODRIX_SOURCE_DIR) + "/tests/corpus/expected_warnings.tsv");
}

TEST(WarningsCorpus, DamagedFilesThatLoadSayWhatTheySalvaged) {
  if (!fs::is_directory(kCorpus / "broken")) GTEST_SKIP() << "no corpus";
  int loaded = 0;
  for (const fs::path& file : FilesUnder(kCorpus / "broken")) {
    std::unique_ptr<TKXMessage> message = Load(file);
    if (!message) continue;  // a failed load says so by failing
    ++loaded;
    EXPECT_FALSE(message->Warnings().Empty()) << file;
  }
  EXPECT_GT(loaded, 0);
}

TEST(WarningsCorpus, SoundFilesLoadWithoutWarnings) {
  if (!fs::is_directory(kCorpus / "msg")) GTEST_SKIP() << "no corpus";
  const std::map<std::string, std::string> expected = ExpectedWarnings();
  ASSERT_FALSE(expected.empty());
  std::vector<std::string> seen;
  for (const char* folder : {"msg", "tnef", "eml"}) {
    for (const fs::path& file : FilesUnder(kCorpus / folder)) {
      const std::string name = fs::relative(file, kCorpus).string();
      std::unique_ptr<TKXMessage> message = Load(file);
      if (!message || message->Warnings().Empty()) {
        EXPECT_FALSE(expected.count(name)) << name << " is listed but loads without warnings";
        continue;
      }
      seen.push_back(name);
      std::string text;
      for (const LoadWarning& w : message->Warnings().Items()) text += FormatLoadWarning(w) + "\n";
      EXPECT_TRUE(expected.count(name)) << name << " warns unexpectedly:\n" << text;
    }
  }
  EXPECT_EQ(seen.size(), expected.size());
}

// The fuzz regression inputs of the readers are damaged files too: each one that loads either
// says what it salvaged or is listed here with why it is sound (a strange but complete file).
TEST(WarningsCorpus, FuzzRegressionsThatLoadPartiallySaySo) {
  const std::map<std::string, std::string> sound = {
      {"eml_fuzz/dash_boundary.eml", "a multipart of single-dash parts, every part closed"},
      {"eml_fuzz/encoded_words.eml", "odd but well-formed encoded words"},
  };
  const fs::path regressions = fs::path(LODRIX_SOURCE_DIR) / "fuzz" / "regressions";
  int loaded = 0;
  for (const char* target : {"cfb_fuzz", "msg_fuzz", "tnef_fuzz", "eml_fuzz"}) {
    const std::vector<fs::path> files = test::FilesIn(regressions / target);
    EXPECT_FALSE(files.empty()) << target;
    for (const fs::path& file : files) {
      const std::string name = std::string(target) + "/" + file.filename().string();
      std::unique_ptr<TKXMessage> message = Load(file);
      if (!message) continue;  // a failed load says so by failing
      ++loaded;
      EXPECT_EQ(message->Warnings().Empty(), sound.count(name) == 1)
          << name
          << (sound.count(name) ? " is listed as sound but warns"
                                : " loads partially without a warning");
    }
  }
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace kx
