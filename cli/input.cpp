#include "cli/input.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "kxmsg/eml_reader.h"
#include "kxmsg/msg_reader.h"
#include "kxmsg/tnef_reader.h"

namespace kx::cli {

namespace fs = std::filesystem;

const char* FormatName(MessageFormat format) {
  switch (format) {
    case MessageFormat::kMsg:
      return "msg";
    case MessageFormat::kTnef:
      return "tnef";
    case MessageFormat::kEml:
      return "eml";
  }
  return "eml";
}

std::optional<MessageFormat> ParseFormatName(std::string_view name) {
  if (name == "msg") return MessageFormat::kMsg;
  if (name == "tnef") return MessageFormat::kTnef;
  if (name == "eml") return MessageFormat::kEml;
  return std::nullopt;
}

MessageFormat DetectFormat(std::string_view head) {
  static constexpr std::string_view kCompoundFile("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  static constexpr std::string_view kTnef("\x78\x9F\x3E\x22", 4);
  if (head.substr(0, kCompoundFile.size()) == kCompoundFile) return MessageFormat::kMsg;
  if (head.substr(0, kTnef.size()) == kTnef) return MessageFormat::kTnef;
  return MessageFormat::kEml;
}

MessageFormat DetectFileFormat(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char head[8] = {};
  if (!file) return MessageFormat::kEml;
  file.read(head, sizeof head);
  return DetectFormat(std::string_view(head, static_cast<size_t>(file.gcount())));
}

std::unique_ptr<TKXMessage> MakeReader(MessageFormat format) {
  switch (format) {
    case MessageFormat::kMsg:
      return std::make_unique<TKXMSGFile>();
    case MessageFormat::kTnef:
      return std::make_unique<TKXTNEFFile>();
    case MessageFormat::kEml:
      return std::make_unique<TKXEMLFile>();
  }
  return std::make_unique<TKXEMLFile>();
}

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
  for (std::string& path : found) out.push_back({std::move(path), {}});
  if (error) out.push_back({root, error.message()});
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
        inputs.push_back({argument, "Is a directory (use -r to read the files below it)"});
      }
    } else {
      inputs.push_back({argument, {}});
    }
  }
  return inputs;
}

void ReportFailure(const std::string& file, const std::string& message) {
  std::fprintf(stderr, "lodrix: %s: %s\n", file.c_str(), message.c_str());
}

}  // namespace kx::cli
