// The text, HTML and XML reports of every message of the shared corpus, with and without
// the property tree: none raises, each is UTF-8 throughout (the library's default 8-bit
// text) and says so, the XML holds no character that XML 1.0 forbids, and the subject
// and sender are where each report puts them. Real parsers read the same reports in
// tests/interop/reports; this test runs the writers over real data in every build,
// sanitizers included.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kxmsg/eml_reader.h"
#include "kxmsg/msg_reader.h"
#include "kxmsg/tnef_reader.h"
#include "platform/ansi.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "tests/support/corpus_files.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

struct Folder {
  const char* name;
  std::function<std::unique_ptr<TKXMessage>()> make_reader;
};

const Folder kFolders[] = {
    {"msg", [] { return std::make_unique<TKXMSGFile>(); }},
    {"tnef", [] { return std::make_unique<TKXTNEFFile>(); }},
    {"eml", [] { return std::make_unique<TKXEMLFile>(); }},
};

std::string Report(const TMSGProperties& root, void (TMSGProperties::*write)(TStream*, bool) const,
                   bool all) {
  TMemoryStream stream;
  (root.*write)(&stream, all);
  return stream.Bytes();
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What the reports show of a field, for fields without markup characters, controls or
// line ends: the field itself.
bool IsPlainField(const std::u16string& text) {
  return std::none_of(text.begin(), text.end(), [](char16_t c) {
    return c < 0x20 || c == u'&' || c == u'<' || c == u'>' || c == u'"' || c == u'\'' ||
           (c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE;
  });
}

void CheckReports(const TMSGProperties& root, const std::string& file) {
  const std::u16string subject = root.GetSubject();
  const std::u16string sender = root.GetSenderName();
  const std::string subject_utf8 = Utf16ToUtf8(subject);
  const std::string sender_utf8 = Utf16ToUtf8(sender);
  for (bool all : {false, true}) {
    SCOPED_TRACE(file + (all ? " with properties" : ""));
    const std::string text = Report(root, &TMSGProperties::WriteText, all);
    const std::string html = Report(root, &TMSGProperties::WriteHTML, all);
    const std::string xml = Report(root, &TMSGProperties::WriteXML, all);
    for (const std::string* report : {&text, &html, &xml}) {
      Utf8Counts counts;
      Utf8ToUtf16(*report, &counts);
      EXPECT_EQ(counts.bad, 0u) << "not UTF-8";
    }
    EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>"));
    EXPECT_TRUE(std::none_of(xml.begin(), xml.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n';
    })) << "a control character in the XML report";
    EXPECT_TRUE(xml.ends_with("</MESSAGE></DATAPACKET>\r\n"));
    EXPECT_TRUE(Contains(html, "charset=utf-8") || Contains(html, "charset=\"utf-8\"") ||
                Contains(html, "charset='utf-8'") || Contains(html, "charset = \"utf-8\""))
        << "no utf-8 declaration";
    EXPECT_FALSE(Contains(html, "windows-65001"));
    if (subject.find(u'\r') == std::u16string::npos &&
        subject.find(u'\n') == std::u16string::npos) {
      EXPECT_TRUE(Contains(text, "\r\nSubject: " + Utf16ToUtf8(subject) + "\r\n"));
    }
    if (IsPlainField(subject)) {
      EXPECT_TRUE(Contains(xml, "  <SUBJECT>" + subject_utf8 + "</SUBJECT>\r\n"));
      EXPECT_TRUE(Contains(html, "<p><b>Subject:</b> " + subject_utf8 + "</p>"));
    }
    if (IsPlainField(sender)) {
      EXPECT_TRUE(Contains(xml, "  <FROM>" + sender_utf8 + "</FROM>\r\n"));
      EXPECT_TRUE(Contains(html, "<p><b>From:</b> " + sender_utf8 + "</p>"));
    }
  }
}

TEST(ReportsCorpus, EveryMessageGivesThreeWellFormedReports) {
  SetSystemAnsiCodePage(kDefaultAnsiCodePage);
  int checked = 0;
  for (const Folder& folder : kFolders) {
    for (const fs::path& file : test::CorpusFiles(folder.name)) {
      std::unique_ptr<TKXMessage> reader = folder.make_reader();
      try {
        reader->LoadFromFile(file.string());
      } catch (const Exception&) {
        continue;  // the reader's own corpus tests say which files fail to load, and why
      }
      try {
        CheckReports(reader->Properties(), file.filename().string());
      } catch (const Exception& e) {
        ADD_FAILURE() << file << ": a report raised: " << e.Message();
      }
      ++checked;
    }
  }
  if (checked == 0) GTEST_SKIP() << "no corpus at " << LODRIX_CORPUS_DIR;
}

}  // namespace
}  // namespace kx
