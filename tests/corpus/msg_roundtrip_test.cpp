// Every real .msg file, read, written back in full and read again, gives the same tree, and
// the written compound file holds the same streams with the same bytes as the source, the
// compressed RTF bodies among them. What the reader does not keep is listed below with the
// reason; the files whose own damage keeps them from coming back whole are listed in
// expected_roundtrip_differences.tsv.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kxmsg/kxmsg.h"
#include "platform/cfb/cfb.h"
#include "platform/exception.h"
#include "tests/support/cfb_builder.h"
#include "tests/support/corpus_files.h"
#include "tests/support/scoped_environment.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

const std::string kMsgDir = std::string(LODRIX_CORPUS_DIR) + "/msg";

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x20) {
      out += "\\x" + std::to_string(static_cast<int>(c));
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "?";
    }
  }
  return out;
}

std::string HexTag(uint32_t tag) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", tag);
  return text;
}

// The first difference between two lists, walked node by node; empty when they agree.
std::string CompareLists(const TMSGProperties& a, const TMSGProperties& b, const std::string& at) {
  if (a.Count() != b.Count()) {
    return at + ": " + std::to_string(a.Count()) + " nodes, then " + std::to_string(b.Count());
  }
  for (int i = 0; i < a.Count(); ++i) {
    const TMSGProperty& x = *a.Items(i);
    const TMSGProperty& y = *b.Items(i);
    const std::string here = at + "/" + std::to_string(i) + ":" + HexTag(x.TagID());
    if (x.TagID() != y.TagID()) return here + ": tag became " + HexTag(y.TagID());
    if (std::string(x.ClassName()) != y.ClassName()) return here + ": class " + y.ClassName();
    if (!(x.Value() == y.Value())) {
      return here + ": value '" + Narrow(x.GetValueText()) + "' became '" +
             Narrow(y.GetValueText()) + "'";
    }
    if (x.ValueSize() != y.ValueSize()) {
      return here + ": size " + std::to_string(x.ValueSize()) + " became " +
             std::to_string(y.ValueSize());
    }
    if (x.Reserved1() != y.Reserved1()) return here + ": flags differ";
    const auto* hx = dynamic_cast<const TMSGPropertyWithHeader*>(&x);
    const auto* hy = dynamic_cast<const TMSGPropertyWithHeader*>(&y);
    if (hx != nullptr && hy != nullptr && hx->Header() != hy->Header()) {
      return here + ": header differs";
    }
    std::string inner = CompareLists(x.SubProperties(), y.SubProperties(), here);
    if (!inner.empty()) return inner;
  }
  return {};
}

// Streams and storages of both files: what only one has, and what has other bytes.
struct StreamDiff {
  std::vector<std::u16string> dropped;  // in the source only
  std::vector<std::u16string> added;    // in the written file only
  std::vector<std::u16string> changed;  // other bytes
};

std::u16string LastName(const std::u16string& path) {
  std::u16string trimmed = path;
  if (!trimmed.empty() && trimmed.back() == u'/') trimmed.pop_back();
  const size_t slash = trimmed.rfind(u'/');
  return slash == std::u16string::npos ? trimmed : trimmed.substr(slash + 1);
}

StreamDiff CompareFiles(const std::string& source, const std::string& written) {
  auto a_file = cfb::CompoundFile::OpenMemory(source);
  auto b_file = cfb::CompoundFile::OpenMemory(written);
  const auto a = test::ReadWholeCompoundFile(*a_file);
  const auto b = test::ReadWholeCompoundFile(*b_file);
  StreamDiff diff;
  for (const auto& [path, bytes] : a) {
    auto other = b.find(path);
    if (other == b.end()) {
      diff.dropped.push_back(path);
    } else if (other->second != bytes) {
      diff.changed.push_back(path);
    }
  }
  for (const auto& [path, bytes] : b) {
    if (a.count(path) == 0) diff.added.push_back(path);
  }
  return diff;
}

// Streams every file may lose, by the element's name: those the reader does not keep.
const char* DroppedReason(const std::u16string& path) {
  const std::u16string name = LastName(path);
  const bool storage = !path.empty() && path.back() == u'/';
  if (storage) return nullptr;
  // Streams the reader keeps: property streams and those that end in a tag.
  if (name == u"__properties_version1.0") return nullptr;
  if (name.size() >= 8 && std::all_of(name.end() - 8, name.end(), [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
      })) {
    return nullptr;
  }
  return "a stream the reader does not keep (side props, summary information, ...)";
}

// The files that do not come back whole because of their own damage, and why
// (expected_roundtrip_differences.tsv: file name, tab, reason).
std::map<std::string, std::string> ExpectedDifferences() {
  return test::ReadReasonTable(std::string(LODRIX_SOURCE_DIR) + "/tests/corpus/expected_roundtrip_differences.tsv");
}

TEST(MsgRoundTrip, EveryCorpusFileComesBackAsItWasRead) {
  if (!fs::is_directory(kMsgDir)) GTEST_SKIP() << "no corpus at " << kMsgDir;
  test::ScopedTimeZone zone("UTC0");
  const std::map<std::string, std::string> exceptions = ExpectedDifferences();
  ASSERT_FALSE(exceptions.empty());

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kMsgDir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  int checked = 0;
  std::set<std::string> differing;
  for (const fs::path& path : files) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const std::string source = ReadWholeFile(path.string());
    TKXMSGFile first;
    try {
      TMemoryView view(source);
      first.LoadFromStream(view);
    } catch (const kx::Exception&) {
      continue;  // a file the reader rejects has nothing to write
    }
    TMemoryStream written;
    ASSERT_NO_THROW(first.Properties().SaveToMsgStream(written, true));
    TKXMSGFile second;
    TMemoryView again(written.Bytes());
    ASSERT_NO_THROW(second.LoadFromStream(again));
    ++checked;

    std::vector<std::string> problems;
    const std::string tree = CompareLists(first.Properties(), second.Properties(), "");
    if (!tree.empty()) problems.push_back("tree: " + tree);
    const StreamDiff diff = CompareFiles(source, written.Bytes());
    for (const auto& p : diff.dropped) {
      if (!DroppedReason(p)) problems.push_back("dropped " + Narrow(p));
    }
    for (const auto& p : diff.changed) problems.push_back("changed " + Narrow(p));
    for (const auto& p : diff.added) problems.push_back("added " + Narrow(p));
    if (problems.empty()) continue;
    differing.insert(name);
    if (exceptions.count(name) != 0) continue;
    std::ostringstream text;
    for (size_t i = 0; i < problems.size() && i < 6; ++i) text << "\n  " << problems[i];
    ADD_FAILURE() << name << ":" << text.str();
  }
  EXPECT_GT(checked, 200);
  for (const auto& [file, reason] : exceptions) {
    EXPECT_TRUE(differing.count(file) != 0)
        << file << " comes back whole now: drop it from expected_roundtrip_differences.tsv";
  }
}

}  // namespace
}  // namespace kx
