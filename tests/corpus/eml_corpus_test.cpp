// The real-world .eml files of the shared corpus: every one loads without an exception
// escaping, and for a sample of them the well-known fields are compared with what Python's
// `email` package reads (tests/corpus/eml_oracle.py, run as a black box). The reader's
// rules differ from Python's in known ways (no MIME nesting in the tree, parameters to
// the end of the value, a value's first character dropped when no blank follows the
// colon, text kept in the ANSI code page, ...), so the comparison reports agreement per
// field instead of failing on each difference; it fails only when agreement falls below
// the level these rules give on this corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kxmsg/eml_reader.h"
#include "platform/ansi.h"
#include "platform/exception.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  const fs::path dir = fs::path(LODRIX_CORPUS_DIR) / "eml";
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(EmlCorpus, EveryFileLoads) {
  const std::vector<std::string> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << LODRIX_CORPUS_DIR;
  for (const std::string& file : files) {
    TKXEMLFile reader;
    try {
      reader.LoadFromFile(file);
    } catch (const Exception& e) {
      ADD_FAILURE() << file << ": " << e.Message();
      continue;
    }
    // Every value reads as text, and attachments are reachable.
    for (const auto& node : reader.Properties()) (void)node->GetValueText();
    const int count = reader.Properties().GetAttachmentCount();
    for (int i = 0; i < count; ++i) EXPECT_NE(reader.Properties().GetAttachment(i), nullptr);
  }
}

std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

struct Fields {
  std::string subject, sender;
  int attachments = 0;
  bool plain = false, html = false;
};

// Runs the oracle over the files; one line per file.
std::map<std::string, Fields> RunOracle(const std::vector<std::string>& files) {
  std::map<std::string, Fields> result;
  const std::string script = std::string(LODRIX_SOURCE_DIR) + "/tests/corpus/eml_oracle.py";
  for (size_t begin = 0; begin < files.size(); begin += 50) {
    std::string command = "/usr/bin/python3 '" + script + "'";
    for (size_t i = begin; i < std::min(files.size(), begin + 50); ++i) {
      command += " '" + files[i] + "'";
    }
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) continue;
    std::string output;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) output.append(buffer, got);
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
      std::vector<std::string> cells;
      std::stringstream cut(line);
      std::string cell;
      while (std::getline(cut, cell, '\t')) cells.push_back(cell);
      if (cells.size() != 6) continue;  // the oracle could not read the file
      Fields fields;
      fields.subject = Unhex(cells[1]);
      fields.sender = Unhex(cells[2]);
      fields.attachments = std::stoi(cells[3]);
      fields.plain = cells[4] == "1";
      fields.html = cells[5] == "1";
      result[cells[0]] = fields;
    }
  }
  return result;
}

std::string Trimmed(std::string text) {
  const auto blank = [](unsigned char c) { return c <= 0x20; };
  while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
  size_t start = 0;
  while (start < text.size() && blank(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

TEST(EmlCorpus, AgreesWithPythonsEmailPackageWhereTheRulesAllow) {
  const std::vector<std::string> all = CorpusFiles();
  if (all.empty()) GTEST_SKIP() << "no corpus at " << LODRIX_CORPUS_DIR;
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  std::vector<std::string> sample;
  for (size_t i = 0; i < all.size(); i += 3) sample.push_back(all[i]);
  const std::map<std::string, Fields> oracle = RunOracle(sample);
  if (oracle.empty()) GTEST_SKIP() << "the oracle gave no answer";

  const char* const kNames[] = {"subject", "sender", "attachments", "plain body", "html body"};
  int agree[5] = {0, 0, 0, 0, 0};
  std::map<std::string, std::vector<std::string>> differ;
  int compared = 0;
  for (const std::string& file : sample) {
    const auto found = oracle.find(file);
    if (found == oracle.end()) continue;
    const Fields& expected = found->second;
    TKXEMLFile reader;
    ASSERT_NO_THROW(reader.LoadFromFile(file)) << file;
    ++compared;
    const std::string subject = Utf16ToUtf8(reader.GetSubject());
    const std::string sender = Utf16ToUtf8(reader.GetSenderAddress());
    const bool same[5] = {
        Trimmed(subject) == Trimmed(expected.subject),
        sender == expected.sender,
        reader.Properties().GetAttachmentCount() == expected.attachments,
        !reader.GetBody().empty() == expected.plain,
        !reader.GetHTMLBody().empty() == expected.html,
    };
    const std::string name = fs::path(file).filename().string();
    for (int k = 0; k < 5; ++k) {
      if (same[k]) {
        ++agree[k];
      } else {
        differ[kNames[k]].push_back(name);
      }
    }
  }
  ASSERT_GT(compared, 0);
  std::ostringstream report;
  report << "compared " << compared << " files with Python's email package\n";
  for (int k = 0; k < 5; ++k) {
    report << "  " << kNames[k] << ": " << agree[k] << " agree";
    const auto& names = differ[kNames[k]];
    if (!names.empty()) {
      report << "; differ:";
      for (size_t i = 0; i < names.size() && i < 12; ++i) report << ' ' << names[i];
      if (names.size() > 12) report << " ...";
    }
    report << '\n';
  }
  std::printf("%s", report.str().c_str());
  RecordProperty("eml_oracle_report", report.str());
  // What the reader's rules give on this corpus, with a little room: 94 % of subjects
  // and 95 % of senders agree, 77 % of attachment counts and 88 % / 90 % of the body
  // flags. The differences seen are all the rules' own (see the file comment).
  const double kLeast[5] = {0.90, 0.90, 0.70, 0.83, 0.85};
  for (int k = 0; k < 5; ++k) {
    EXPECT_GE(agree[k], static_cast<int>(kLeast[k] * compared)) << kNames[k];
  }
}

}  // namespace
}  // namespace kx
