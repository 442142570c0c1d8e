/*
 * Lists folder files in a repeatable order and loads two-column text tables. A missing folder or
 * table gives an empty result, so callers have to check for emptiness themselves.
 */
#include "tests/support/corpus_files.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace kx::test {

namespace fs = std::filesystem;

std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error)) files.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting keeps runs comparable.
  std::sort(files.begin(), files.end());
  return files;
}

fs::path CorpusDir() { return LODRIX_CORPUS_DIR; }

std::vector<fs::path> CorpusFiles(std::string_view folder) { return FilesIn(CorpusDir() / folder); }

std::map<std::string, std::string> ReadReasonTable(const std::filesystem::path& path) {
  std::map<std::string, std::string> table;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Without a tab, substr(0, npos) takes the whole line as key. A repeated name keeps its last
    // reason.
    const size_t tab = line.find('\t');
    table[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
  }
  return table;
}

}  // namespace kx::test
