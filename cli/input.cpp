#include "cli/input.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kx::cli {

namespace fs = std::filesystem;

namespace {

void WalkDirectory(const std::string& root, std::vector<InputFile>& out) {
  std::vector<std::string> found;
  std::error_code error;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
  const fs::recursive_directory_iterator end;
  while (!error && it != end) {
    std::error_code type_error;
    // Regular files, also through a symbolic link; links to directories are not entered
    // (the iterator does not follow them), so a link loop cannot trap the walk.
    if (it->is_regular_file(type_error)) found.push_back(it->path().string());
    it.increment(error);
  }
  std::sort(found.begin(), found.end());
  for (std::string& path : found) out.push_back({std::move(path), root, {}});
  if (error) out.push_back({root, {}, error.message()});
}

}  // namespace

std::vector<InputFile> ExpandInputs(const std::vector<std::string>& arguments, bool recursive) {
  std::vector<InputFile> inputs;
  for (const std::string& argument : arguments) {
    std::error_code error;
    if (fs::is_directory(argument, error)) {
      if (recursive) {
        WalkDirectory(argument, inputs);
      } else {
        inputs.push_back({argument, {}, "Is a directory (use -r to read the files below it)"});
      }
    } else {
      inputs.push_back({argument, {}, {}});
    }
  }
  return inputs;
}

void ReportFailure(const std::string& file, const std::string& message) {
  std::fprintf(stderr, "lodrix: %s: %s\n", file.c_str(), message.c_str());
}

}  // namespace kx::cli
