// What `lodrix show --json` makes of every real message of the corpus, kept in
// tests/golden/corpus-show.jsonl, so that every change of what is read shows as a
// reviewable diff of that file. LODRIX_UPDATE_GOLDEN=1 writes the file anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_runner.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(LODRIX_SOURCE_DIR) / "tests/golden/corpus-show.jsonl";
const char* const kFolders[] = {"msg", "tnef", "eml"};

// The lines of a JSON Lines text by their "file" key (the text up to the first comma,
// which the command always writes first).
std::map<std::string, std::string> ByFile(const std::string& text) {
  std::map<std::string, std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.emplace(line.substr(0, line.find(',')), line);
  }
  return lines;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(GoldenTest, ShowJsonOfTheCorpusIsAsRecorded) {
  const fs::path corpus = LODRIX_CORPUS_DIR;
  for (const char* folder : kFolders) {
    if (!fs::is_directory(corpus / folder)) GTEST_SKIP() << "no corpus at " << corpus;
  }
  std::vector<std::string> args = {"show", "--json", "-r", "-j", "2"};
  args.insert(args.end(), std::begin(kFolders), std::end(kFolders));
  // Paths relative to the corpus, dates in UTC: the same record on every machine.
  const CommandResult run = RunLodrix(args, {{"TZ", "UTC"}}, corpus.string());
  ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 1) << run.err;

  const char* update = std::getenv("LODRIX_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    fs::create_directories(kGolden.parent_path());
    std::ofstream(kGolden, std::ios::binary) << run.out;
    GTEST_SKIP() << "wrote " << kGolden;
  }
  ASSERT_TRUE(fs::exists(kGolden)) << "no " << kGolden << "; LODRIX_UPDATE_GOLDEN=1 writes it";

  const std::map<std::string, std::string> ours = ByFile(run.out);
  const std::map<std::string, std::string> recorded = ByFile(ReadFile(kGolden));
  std::string differing;
  int changed = 0, added = 0, gone = 0;
  for (const auto& [file, line] : ours) {
    const auto it = recorded.find(file);
    if (it == recorded.end()) {
      ++added;
      differing += "+ " + line + "\n";
    } else if (it->second != line) {
      ++changed;
      differing += "- " + it->second + "\n+ " + line + "\n";
    }
  }
  for (const auto& [file, line] : recorded) {
    if (ours.count(file) == 0) {
      ++gone;
      differing += "- " + line + "\n";
    }
  }
  if (!differing.empty()) {
    const char* build = std::getenv("LODRIX_BUILD_DIR");
    const fs::path report =
        fs::path(build != nullptr ? build : testing::TempDir()) / "golden-corpus-show.diff";
    std::ofstream(report, std::ios::binary) << differing;
    ADD_FAILURE() << changed << " files read differently, " << added << " new, " << gone
                  << " gone; the lines are in " << report
                  << " (LODRIX_UPDATE_GOLDEN=1 records the new output after review)";
  }
}

}  // namespace
}  // namespace kx::test
