// Cleaning message HTML: the HTML bodies of the corpus as they come, and a 1 MB newsletter
// of nested tables, inline styles, links and pictures. Each clean is two parses at least:
// one to clean, one to see that the page reads back unchanged.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "html/html_cleaner.h"
#include "kxmsg/formats.h"
#include "platform/exception.h"
#include "platform/utf8.h"

namespace {

namespace fs = std::filesystem;

// The HTML bodies of every message of the corpus, in UTF-8; read once.
const std::vector<std::string>& CorpusBodies() {
  static const std::vector<std::string> bodies = [] {
    std::vector<std::string> all;
    for (const char* folder : {"msg", "tnef", "eml"}) {
      const fs::path dir = fs::path(LODRIX_CORPUS_DIR) / folder;
      if (!fs::is_directory(dir)) continue;
      std::vector<fs::path> paths;
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) paths.push_back(entry.path());
      }
      std::sort(paths.begin(), paths.end());
      for (const fs::path& path : paths) {
        try {
          std::string html =
              kx::ToUtf8(kx::LoadMessageFile(path.string())->Properties().GetHTMLBody());
          if (!html.empty()) all.push_back(std::move(html));
        } catch (const kx::Exception&) {
        }
      }
    }
    return all;
  }();
  return bodies;
}

void BM_CleanCorpusHtml(benchmark::State& state) {
  const std::vector<std::string>& bodies = CorpusBodies();
  if (bodies.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  int64_t bytes = 0;
  for (const std::string& body : bodies) bytes += static_cast<int64_t>(body.size());
  for (auto _ : state) {
    for (const std::string& body : bodies) {
      benchmark::DoNotOptimize(kx::html::CleanHtml(body).data());
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["bodies"] = static_cast<double>(bodies.size());
}
BENCHMARK(BM_CleanCorpusHtml)->Unit(benchmark::kMillisecond);

// A newsletter as mail tools write it: a head style sheet, then blocks of nested layout
// tables with inline styles, links and cid: pictures, about 1 MB.
const std::string& Newsletter() {
  static const std::string html = [] {
    std::string out =
        "<html><head><meta charset=utf-8><title>News</title><style>body{margin:0}"
        "td{font-family:Arial,sans-serif;font-size:14px}.btn{background:#0a66c2;color:#fff}"
        "@media screen and (max-width:600px){.col{display:block!important}}</style></head>"
        "<body bgcolor=#f4f4f4>";
    for (int i = 0; out.size() < (1u << 20); ++i) {
      const std::string n = std::to_string(i);
      out +=
          "<table width=600 cellpadding=0 cellspacing=0 border=0 align=center><tr>"
          "<td class=col style=\"padding:10px 20px;background-color:#ffffff\">"
          "<table width=100%><tr><td><img src=\"cid:pic" +
          n + "@news\" width=120 height=80 alt=\"Picture " + n +
          "\"></td><td valign=top><h2 style='margin:0 0 8px'>Story " + n +
          "</h2><p>Our quarterly report &amp; more: read about the new office, the team "
          "and what comes next week.<br>Details inside.</p><a class=btn href=\"https://"
          "example.com/story/" +
          n +
          "?utm_source=mail&amp;utm_medium=news\" "
          "style=\"padding:6px 12px;text-decoration:none\">Read more</a></td></tr></table>"
          "</td></tr></table>\n";
    }
    return out + "</body></html>";
  }();
  return html;
}

void BM_CleanNewsletter(benchmark::State& state) {
  const std::string& html = Newsletter();
  size_t out_size = 0;
  for (auto _ : state) {
    const std::string page = kx::html::CleanHtml(html);
    out_size = page.size();
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
  state.counters["out_bytes"] = static_cast<double>(out_size);
}
BENCHMARK(BM_CleanNewsletter)->Unit(benchmark::kMillisecond);

}  // namespace
