#include "tests/support/corpus_files.h"

#include <algorithm>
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
  std::sort(files.begin(), files.end());
  return files;
}

fs::path CorpusDir() { return LODRIX_CORPUS_DIR; }

std::vector<fs::path> CorpusFiles(std::string_view folder) { return FilesIn(CorpusDir() / folder); }

}  // namespace kx::test
