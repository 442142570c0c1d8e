// The HTML cleaner over the HTML body of every message of the shared corpus: real mail
// never comes near the bounds on the parser's work, each page is cleaned in one pass (cleaning it
// again changes nothing) and holds no script and no event handler.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "html/html_cleaner.h"
#include "html/parser_bounds.h"
#include "kxmsg/formats.h"
#include "platform/exception.h"
#include "platform/utf8.h"
#include "tests/support/corpus_files.h"

namespace kx::html {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

TEST(HtmlCleanCorpus, EveryHtmlBodyCleansOnceAndForAll) {
  int checked = 0;
  for (const char* folder : {"msg", "tnef", "eml"}) {
    for (const fs::path& file : test::CorpusFiles(folder)) {
      std::string html;
      try {
        html = ToUtf8(LoadMessageFile(file.string())->Properties().GetHTMLBody());
      } catch (const Exception&) {
        continue;  // the readers' own corpus tests say which files fail to load, and why
      }
      if (html.empty()) continue;
      SCOPED_TRACE(std::string(folder) + "/" + file.filename().string());
      size_t removed = 0;
      BoundParserWork(html, {}, &removed);
      EXPECT_EQ(removed, 0u) << "tags cut to bound the parser's work";
      for (const bool remote : {false, true}) {
        CleanOptions options;
        options.allow_remote = remote;
        const std::string page = CleanHtml(html, options);
        EXPECT_EQ(CleanHtml(page, options), page);
        const std::string lower = Lower(page);
        EXPECT_EQ(lower.find("<script"), std::string::npos);
        EXPECT_EQ(lower.find(" onload="), std::string::npos);
        EXPECT_EQ(lower.find(" onclick="), std::string::npos);
        EXPECT_EQ(lower.find(" onerror="), std::string::npos);
        EXPECT_EQ(lower.find("<iframe"), std::string::npos);
        EXPECT_EQ(lower.find("<meta http-equiv=\"content-type"), std::string::npos);
      }
      ++checked;
    }
  }
  if (checked == 0) GTEST_SKIP() << "no corpus at " << LODRIX_CORPUS_DIR;
}

}  // namespace
}  // namespace kx::html
