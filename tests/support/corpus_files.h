// The files that tests and benchmarks run through the readers: those of a folder, and
// those of a folder of the real-world corpus (../shared/corpus), which may be absent.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kx::test {

// The regular files of `folder` (not of its subfolders), sorted by path; none when the
// folder is absent.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder);

// The corpus folder, and the files of one of its folders ("msg", "broken/tnef", ...).
std::filesystem::path CorpusDir();
std::vector<std::filesystem::path> CorpusFiles(std::string_view folder);

// A table of the tests' own (file name, tab, reason; '#' starts a comment line) as a map
// from file name to reason; empty when the file is absent.
std::map<std::string, std::string> ReadReasonTable(const std::filesystem::path& path);

}  // namespace kx::test
