// Every real .msg file, read, written back in full and read again, gives the same tree, and
// the written compound file holds the same streams with the same bytes as the source. What
// the reader does not keep, or keeps in another form, is listed below with the reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
    // Compressed RTF is written back uncompressed: another stream size, the same text.
    if (x.ValueSize() != y.ValueSize() && x.TagID() != 0x10090102) {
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

// The header size of a property stream by where it sits.
size_t HeaderSizeAt(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  if (slash == std::u16string::npos) return 32;
  const std::u16string parent = path.substr(0, slash);
  if (parent.size() >= 20 && parent.compare(parent.size() - 20, 20, u"__substg1.0_3701000D") == 0) {
    return 24;
  }
  return 8;
}

// True when two property streams differ only in the entry of the compressed RTF body,
// whose stated size follows the form it is written in.
bool OnlyRtfEntryDiffers(const std::string& a, const std::string& b, size_t header) {
  if (a.size() != b.size() || a.compare(0, header, b, 0, header) != 0) return false;
  for (size_t at = header; at < a.size(); at += 16) {
    if (a.compare(at, 16, b, at, 16) == 0) continue;
    if (a.compare(at, 4, std::string("\x02\x01\x09\x10", 4)) != 0) return false;
  }
  return true;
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
    } else if (other->second != bytes &&
               !(LastName(path) == u"__properties_version1.0" &&
                 OnlyRtfEntryDiffers(bytes, other->second, HeaderSizeAt(path)))) {
      diff.changed.push_back(path);
    }
  }
  for (const auto& [path, bytes] : b) {
    if (a.count(path) == 0) diff.added.push_back(path);
  }
  return diff;
}

// Differences every file may show, by the element's name: what the reader does not keep,
// or keeps in another form.
const char* KnownReason(const std::u16string& path, bool dropped) {
  const std::u16string name = LastName(path);
  const bool storage = !path.empty() && path.back() == u'/';
  if (!dropped) {
    if (name == u"__substg1.0_10090102") return "compressed RTF is written uncompressed";
    return nullptr;
  }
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

// Files that do not come back whole, and why.
struct Exception {
  const char* file;
  const char* reason;
};
const Exception kExceptions[] = {
    {"poi__unknown_properties.msg",
     "streams named in lower case and entries of unknown types: read by the entry table, "
     "written in 16-byte entries with the streams under Outlook's names"},
    {"sicos__EmailWithAttachments.msg",
     "four bytes after the last whole entry of the property stream are not written back"},
    {"sicos__sender_not_found_from_exchange.msg",
     "the header counts two attachments the file does not hold; the count written is what it "
     "holds"},
};

TEST(MsgRoundTrip, EveryCorpusFileComesBackAsItWasRead) {
  if (!fs::is_directory(kMsgDir)) GTEST_SKIP() << "no corpus at " << kMsgDir;
  test::ScopedTimeZone zone("UTC0");
  std::map<std::string, std::string> exceptions;
  for (const Exception& e : kExceptions) exceptions[e.file] = e.reason;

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
      if (!KnownReason(p, true)) problems.push_back("dropped " + Narrow(p));
    }
    for (const auto& p : diff.changed) {
      if (!KnownReason(p, false)) problems.push_back("changed " + Narrow(p));
    }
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
        << file << " comes back whole now: drop it from the table";
  }
}

}  // namespace
}  // namespace kx
