// Another compound-file reader as a peer: Debian's python3-olefile, run as a black box
// through tests/platform/olefile_list.py. Files we write must list the same there (names,
// sizes, SHA-256 of every stream), and real files must list the same here as there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/cfb/cfb.h"
#include "tests/support/cfb_builder.h"
#include "tests/support/le_bytes.h"

namespace kx::cfb {
namespace {

namespace fs = std::filesystem;
using Content = std::map<std::u16string, std::string>;

// An absolute path, so RunLister can test for the interpreter with a plain file check and does not
// depend on PATH.
constexpr const char* kPython = "/usr/bin/python3";

// Built from the source directory fixed at compile time, so the tests may run from any working
// directory.
std::string Script() { return std::string(LODRIX_SOURCE_DIR) + "/tests/platform/olefile_list.py"; }

// Runs the lister; false when python3 or olefile is not there.
bool RunLister(const std::vector<std::string>& files, std::string& output) {
  if (!fs::exists(kPython)) return false;
  std::string command = std::string(kPython) + " '" + Script() + "'";
  // All files go to a single run of the script, which saves starting the interpreter once per
  // file; ParseListing splits the combined output again.
  for (const std::string& file : files) command += " '" + file + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char buffer[65536];
  size_t got;
  // Drops what the caller's string held before, as the loop below only appends. The loop reads to
  // the end of the output before pclose, so the script cannot block on a full pipe.
  output.clear();
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  int status = pclose(pipe);
  // pclose returns a wait status, not an exit code. Only a normal exit with code 0 counts; for
  // anything else the callers skip their test.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "file"/"refused" line, then element lines, per file.
std::map<std::string, std::vector<std::string>> ParseListing(const std::string& output,
                                                             std::vector<std::string>& refused) {
  std::map<std::string, std::vector<std::string>> out;
  // Points at the line list of the file being parsed. Elements of a std::map stay where they are
  // when others are inserted, so the pointer stays valid.
  std::vector<std::string>* current = nullptr;
  size_t begin = 0;
  while (begin < output.size()) {
    size_t end = output.find('\n', begin);
    // Lets a last line without a newline count as a line.
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(begin, end - begin);
    begin = end + 1;
    if (line.rfind("file\t", 0) == 0) {
      current = &out[line.substr(5)];
    } else if (line.rfind("refused\t", 0) == 0) {
      refused.push_back(line.substr(8));
      // Without this reset, lines after a refused file would be added to the file listed before
      // it.
      current = nullptr;
    } else if (current) {
      current->push_back(line);
    }
  }
  return out;
}

std::string HexName(std::u16string_view name) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char16_t c : name) {
    // Low byte first, as names are stored in the directory: "a" becomes "6100" and U+00E9 becomes
    // "e900". Hex keeps control characters, tabs and non-ASCII names from upsetting the line
    // format.
    for (int byte : {c & 0xFF, c >> 8}) {
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

// The same listing, from what our reader returns.
std::vector<std::string> OurListing(const Content& content) {
  std::vector<std::string> lines;
  for (const auto& [path, bytes] : content) {
    bool storage = !path.empty() && path.back() == u'/';
    // Removes the closing slash that marks a storage, which would otherwise yield an empty last
    // component.
    std::u16string_view rest(path.data(), path.size() - (storage ? 1 : 0));
    std::string hex;
    while (true) {
      size_t slash = rest.find(u'/');
      // Each component is converted alone and the slashes are kept: "sub/x" gives
      // "730075006200/7800". For the last one `slash` is npos, and substr then takes all that is
      // left.
      hex += HexName(rest.substr(0, slash));
      if (slash == std::u16string_view::npos) break;
      hex += '/';
      rest.remove_prefix(slash + 1);
    }
    if (storage) {
      lines.push_back("storage\t" + hex + "\t0\t-");
    } else {
      lines.push_back("stream\t" + hex + "\t" + std::to_string(bytes.size()) + "\t" +
                      test::Sha256Hex(bytes));
    }
  }
  // The map is ordered by UTF-16 path, but the finished lines are compared one by one, so they are
  // sorted as text.
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(CfbInterop, OlefileReadsWhatWeWrite) {
  // Covers what another reader could take differently: 4095 and 4096 bytes on either side of the
  // mini-stream cutoff, an empty stream, nested and empty storages, control characters and several
  // scripts in names.
  Content content = {
      {u"__properties_version1.0", test::PseudoRandomBytes(200, 1)},
      {u"__substg1.0_0037001F", test::PseudoRandomBytes(4095, 2)},
      {u"__substg1.0_1000001F", test::PseudoRandomBytes(4096, 3)},
      {u"empty", ""},
      {u"Größe ✓ Имя 名前", test::PseudoRandomBytes(77, 4)},
      {u"__attach_version1.0_#00000000/", ""},
      {u"__attach_version1.0_#00000000/__substg1.0_3701000D/", ""},
      {u"__attach_version1.0_#00000000/__substg1.0_3701000D/\x0001Ole10Native",
       test::PseudoRandomBytes(30000, 5)},
      {u"__attach_version1.0_#00000000/__substg1.0_3701000D/\x0003MailStream", ""},
      {u"big", test::PseudoRandomBytes(8u << 20, 6)},  // needs DIFAT sectors
  };
  for (int i = 0; i < 300; ++i) {
    std::string name = "__recip_version1.0_#" + std::to_string(i);
    content[std::u16string(name.begin(), name.end()) + u"/"] = "";
    content[std::u16string(name.begin(), name.end()) + u"/x"] =
        test::PseudoRandomBytes(i * 13 % 600, i);
  }
  std::string path = ::testing::TempDir() + "cfb_interop_written.cfb";
  {
    auto file = CompoundFile::CreateFile(path);
    std::string bytes = test::WriteCompoundFile(content);
    // The same tree through CreateFile: copy it over from the memory file.
    CompoundFile::OpenMemory(bytes)->Root().CopyTo(file->Root());
    file->Commit();
  }
  std::string output;
  if (!RunLister({path}, output)) GTEST_SKIP() << "python3 with olefile is not available";
  std::vector<std::string> refused;
  auto listing = ParseListing(output, refused);
  std::remove(path.c_str());
  ASSERT_TRUE(refused.empty()) << "olefile refused our file";
  // Checked before the lookup below, because operator[] would quietly add an empty listing for an
  // unknown path.
  ASSERT_EQ(listing.count(path), 1u);
  EXPECT_EQ(listing[path], OurListing(content));
}

TEST(CfbInterop, CorpusListsTheSameHereAndThere) {
  fs::path folder = fs::path(LODRIX_CORPUS_DIR) / "msg";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().string());
  // A directory iterator promises no order; sorting gives the same command on every run.
  std::sort(files.begin(), files.end());
  std::string output;
  if (!RunLister(files, output)) GTEST_SKIP() << "python3 with olefile is not available";
  std::vector<std::string> refused;
  auto listing = ParseListing(output, refused);
  // Every file must be accounted for, either listed or refused. Refused files are not compared
  // further.
  EXPECT_EQ(listing.size() + refused.size(), files.size());
  for (const auto& [file, theirs] : listing) {
    SCOPED_TRACE(file);
    // Our reader has to open whatever the other one accepted; an exception here fails the test.
    auto cf = CompoundFile::OpenFile(file);
    EXPECT_EQ(OurListing(test::ReadWholeCompoundFile(*cf)), theirs);
  }
}

}  // namespace
}  // namespace kx::cfb
