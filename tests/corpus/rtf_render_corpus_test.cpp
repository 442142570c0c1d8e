// The RTF renderings against what the writers of real messages stored beside the RTF:
// the HTML of an HTML-encapsulated RTF body against the message's HTML body, and the plain
// text of a native RTF body against its plain body. Files that differ are listed with the
// place where they part.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codepage/rtf_render.h"
#include "kxmsg/kxmsg.h"
#include "kxmsg/rtf_body.h"
#include "platform/ansi.h"
#include "tests/support/corpus_files.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

struct Bodies {
  std::string name;
  std::string rtf;
  std::u16string html;   // stored HTML body, decoded
  std::u16string plain;  // stored plain body
};

// The stored HTML body as text: bytes are in the message's Internet code page.
std::u16string StoredHtml(const TMSGProperties& root) {
  const TMSGProperty* node = root.FindProperty(0x10130000, true, false);
  if (node == nullptr) return {};
  const Variant& value = node->Value();
  if (value.Kind() == VarKind::kText) return value.Text();
  if (value.Kind() != VarKind::kBytes) return {};
  uint16_t code_page = 1252;
  if (const TMSGProperty* cpid = root.FindProperty(0x3FDE0003, false, false)) {
    try {
      const int32_t value_cp = cpid->Value().ToInt();
      if (value_cp > 0 && value_cp < 65536) code_page = static_cast<uint16_t>(value_cp);
    } catch (...) {
    }
  }
  // Some writers store UTF-8 whatever the Internet code page says; the HTML's own
  // declaration is then the better guide.
  const std::string_view head = std::string_view(value.Bytes()).substr(0, 1024);
  if (head.find("charset=utf-8") != head.npos || head.find("charset=UTF-8") != head.npos) {
    code_page = 65001;
  }
  std::u16string text = CodePageToWide(value.Bytes(), code_page);
  if (text.empty()) text = CodePageToWide(value.Bytes(), 1252);
  return text;
}

std::vector<Bodies> LoadCorpus() {
  std::vector<Bodies> all;
  for (const char* folder : {"msg", "tnef"}) {
    for (const fs::path& path : test::CorpusFiles(folder)) {
      std::unique_ptr<TKXMessage> reader;
      if (std::string(folder) == "msg") {
        reader = std::make_unique<TKXMSGFile>();
      } else {
        reader = std::make_unique<TKXTNEFFile>();
      }
      try {
        reader->LoadFromFile(path.string());
      } catch (...) {
        continue;
      }
      const TMSGProperties& root = reader->Properties();
      Bodies bodies;
      bodies.name = std::string(folder) + "/" + path.filename().string();
      bodies.rtf = RtfBodyBytes(root);
      if (bodies.rtf.empty()) continue;
      bodies.html = StoredHtml(root);
      try {
        bodies.plain = root.GetBody();
      } catch (...) {
      }
      all.push_back(std::move(bodies));
    }
  }
  return all;
}

const std::vector<Bodies>& Corpus() {
  static const std::vector<Bodies> corpus = LoadCorpus();
  return corpus;
}

// CR LF and lone CR become LF; the NULs and line ends some writers leave at the very end
// do not count.
std::u16string NormalizeLineEnds(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      out += u'\n';
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      out += text[i];
    }
  }
  while (!out.empty() && (out.back() == u'\n' || out.back() == 0)) out.pop_back();
  return out;
}

// Every run of white space (non-breaking spaces included) becomes one blank.
std::u16string NormalizeWhiteSpace(std::u16string_view text) {
  std::u16string out;
  bool blank = true;
  for (char16_t c : text) {
    if (c == 0) break;
    const bool space = c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x00A0 ||
                       c == 0x000B || c == 0x000C;
    if (space) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += u' ';
    blank = false;
    out += c;
  }
  return out;
}

std::u16string WithoutWhiteSpace(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) {
    if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n' && c != 0x00A0) out += c;
  }
  return out;
}

std::u16string Lower(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return out;
}

// Outlook leaves the Content-Type <meta> element out when it wraps HTML in RTF (the RTF
// has a charset of its own), so the encapsulated body cannot hold it. Removes such an
// element from the stored HTML when the de-encapsulated one has none.
std::u16string WithoutContentTypeMeta(const std::u16string& stored, const std::u16string& got) {
  auto find_meta = [](const std::u16string& html, size_t& end) -> size_t {
    const std::u16string lower = Lower(html);
    size_t at = 0;
    while ((at = lower.find(u"<meta", at)) != std::u16string::npos) {
      end = lower.find(u'>', at);
      if (end == std::u16string::npos) return std::u16string::npos;
      const std::u16string_view element(lower.data() + at, end - at);
      if (element.find(u"http-equiv") != element.npos &&
          element.find(u"content-type") != element.npos) {
        return at;
      }
      at = end;
    }
    return std::u16string::npos;
  };
  size_t end = 0;
  if (find_meta(got, end) != std::u16string::npos) return stored;
  const size_t at = find_meta(stored, end);
  if (at == std::u16string::npos) return stored;
  return stored.substr(0, at) + stored.substr(end + 1);
}

std::string Difference(std::u16string_view got, std::u16string_view want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  auto around = [&](std::u16string_view s) {
    const size_t from = i > 30 ? i - 30 : 0;
    std::string text = Utf16ToUtf8(s.substr(from, 70));
    for (char& c : text) {
      if (c == '\n') c = '|';
      if (c == '\r') c = '~';
    }
    return text;
  };
  return "at " + std::to_string(i) + " (sizes " + std::to_string(got.size()) + "/" +
         std::to_string(want.size()) + ")\n      rendered: " + around(got) +
         "\n      stored:   " + around(want);
}

// Equal after line-end normalization is the aim. Some writers change the HTML as they wrap
// it: a few libraries drop or add line ends between tags, which a second tier forgives
// (equal once white space is removed and ASCII letters are compared without case), and
// Exchange's converter, which names itself in the RTF ("\*\formatConverter converted
// from html"), writes the document out anew (tags added, entities decoded), so its RTF no
// longer holds the stored text at all; those files are listed but not counted.
TEST(RtfRenderCorpus, EncapsulatedHtmlGivesTheStoredHtmlBody) {
  if (!fs::is_directory(fs::path(LODRIX_CORPUS_DIR) / "msg")) GTEST_SKIP() << "no corpus";
  int total = 0, equal = 0, loosely_equal = 0, rewritten = 0;
  std::string report;
  for (const Bodies& bodies : Corpus()) {
    if (bodies.html.empty() || RtfBodyKindOf(bodies.rtf) != RtfBodyKind::kEncapsulatedHtml) {
      continue;
    }
    const std::u16string got = NormalizeLineEnds(DeEncapsulateRtf(bodies.rtf));
    const std::u16string want = NormalizeLineEnds(WithoutContentTypeMeta(bodies.html, got));
    const bool converted =
        bodies.rtf.find("formatConverter converted from html") != std::string::npos;
    if (got == want) {
      ++total;
      ++equal;
      continue;
    }
    const std::u16string loose_got = Lower(WithoutWhiteSpace(got));
    const std::u16string loose_want = Lower(WithoutWhiteSpace(want));
    const bool loose = loose_got == loose_want;
    if (converted && !loose) {
      ++rewritten;
    } else {
      ++total;
      if (loose) ++loosely_equal;
    }
    report += "  " + bodies.name +
              (loose       ? " (equal but for white space and case): "
               : converted ? " (rewritten by Exchange's converter): "
                           : ": ") +
              Difference(got, want) + "\n";
    if (!loose) report += "    without white space: " + Difference(loose_got, loose_want) + "\n";
  }
  std::printf(
      "encapsulated HTML equal to the HTML body: %d of %d, %d more but for white "
      "space and letter case; %d rewritten by the converter not counted\n%s",
      equal, total, loosely_equal, rewritten, report.c_str());
  ASSERT_GT(total, 0);
  EXPECT_GE((equal + loosely_equal) * 100, total * 95) << report;
}

TEST(RtfRenderCorpus, NativeRtfGivesThePlainBody) {
  if (!fs::is_directory(fs::path(LODRIX_CORPUS_DIR) / "msg")) GTEST_SKIP() << "no corpus";
  int total = 0, equal = 0;
  std::string report;
  for (const Bodies& bodies : Corpus()) {
    if (bodies.plain.empty() || RtfBodyKindOf(bodies.rtf) == RtfBodyKind::kEncapsulatedHtml) {
      continue;
    }
    ++total;
    const std::u16string got = NormalizeWhiteSpace(RenderRtfAsText(bodies.rtf));
    const std::u16string want = NormalizeWhiteSpace(bodies.plain);
    if (got == want) {
      ++equal;
    } else {
      report += "  " + bodies.name + ": " + Difference(got, want) + "\n";
    }
  }
  std::printf("native RTF text equal to the plain body: %d of %d\n%s", equal, total,
              report.c_str());
  ASSERT_GT(total, 0);
  EXPECT_GE(equal * 100, total * 90) << report;
}

// Every RTF body of the corpus renders within the output bound, in both forms.
TEST(RtfRenderCorpus, EveryBodyRendersWithinItsBound) {
  if (!fs::is_directory(fs::path(LODRIX_CORPUS_DIR) / "msg")) GTEST_SKIP() << "no corpus";
  for (const Bodies& bodies : Corpus()) {
    const size_t bound = bodies.rtf.size() * kRtfRenderOutputFactor + kRtfRenderOutputSlack;
    EXPECT_LE(RenderRtfAsHtml(bodies.rtf).size(), bound + 1024) << bodies.name;
    EXPECT_LE(RenderRtfAsText(bodies.rtf).size(), bound) << bodies.name;
  }
}

}  // namespace
}  // namespace kx
