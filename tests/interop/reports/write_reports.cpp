// Writes the HTML and XML reports (each with and without the property tree) of every
// message of the corpus, and of a few messages built here that hold what reports find
// hardest, for check_reports.py to read with other programs. Prints one JSON line per
// message: what our accessors give, which the readers should find in the reports.
//
//   reports_write CORPUS_DIR OUT_DIR
//
// Files for message ID: ID.html, ID.all.html, ID.xml, ID.all.xml, and ID.body.html (the
// message's own HTML body, UTF-8) when the report reuses it. A message that fails to load
// or to write gets "ok": false and the library's message; the others go on.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kxmsg/kxmsg.h"
#include "kxmsg/reports.h"
#include "platform/ansi.h"
#include "platform/stream.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Folder {
  const char* name;
  std::unique_ptr<kx::TKXMessage> (*make_reader)();
};

const Folder kFolders[] = {
    {"msg", [] { return std::unique_ptr<kx::TKXMessage>(new kx::TKXMSGFile()); }},
    {"tnef", [] { return std::unique_ptr<kx::TKXMessage>(new kx::TKXTNEFFile()); }},
    {"eml", [] { return std::unique_ptr<kx::TKXMessage>(new kx::TKXEMLFile()); }},
};

// How much of the plain body the checks look for.
constexpr size_t kBodyUnits = 2000;

std::string Utf8(const std::u16string& text) { return kx::Utf16ToUtf8(text); }

std::string ExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

json WriteReports(const kx::TMSGProperties& root, const std::string& id, const fs::path& out) {
  json line = {{"id", id}, {"ok", true}, {"error", nullptr}};
  try {
    const std::u16string html_body = root.GetHTMLBody();
    line["subject"] = Utf8(root.GetSubject());
    line["sender"] = Utf8(root.GetSenderName());
    line["body"] = Utf8(root.GetBody().substr(0, kBodyUnits));
    line["html_body"] = !html_body.empty();
    if (!html_body.empty()) {
      std::ofstream(out / (id + ".body.html"), std::ios::binary) << Utf8(html_body);
    }
    root.SaveToHTML((out / (id + ".html")).string(), false);
    root.SaveToHTML((out / (id + ".all.html")).string(), true);
    root.SaveToXML((out / (id + ".xml")).string(), false);
    root.SaveToXML((out / (id + ".all.xml")).string(), true);
  } catch (...) {
    line["ok"] = false;
    line["error"] = ExceptionText();
  }
  return line;
}

// Messages built here: markup and character-data ends in every field, what XML forbids,
// and HTML bodies with and without a <body> tag, declaring a charset or none.
struct Synthetic {
  const char* id;
  std::function<void(kx::TMSGProperties&)> build;
};

void AddText(kx::TMSGProperties& root, uint32_t tag, std::u16string text) {
  root.AddProperty(tag, kx::Variant::FromText(std::move(text)));
}

void AddCommonFields(kx::TMSGProperties& root, std::u16string subject) {
  AddText(root, 0x0037001F, std::move(subject));
  AddText(root, 0x0042001F, u"Zoe \u00C5str\u00F6m");
  AddText(root, 0x0C1F001F, u"zoe@example.net");
  AddText(root, 0x0E04001F, u"Team");
  root.AddProperty(0x00390040, kx::Variant::FromDate(46000.5));
}

const Synthetic kSynthetic[] = {
    {"synthetic-hostile",
     [](kx::TMSGProperties& root) {
       AddText(root, 0x0037001F, u"<script>alert(1)</script> ]]> & \x01 end");
       AddText(root, 0x0042001F, u"\"><img src=x onerror=alert(2)>");
       AddText(root, 0x0C1F001F, u"x@example.com");
       AddText(root, 0x0E04001F, u"</p><h1>To</h1>");
       AddText(root, 0x1000001F, u"Plain ]]> body\r\n<b>not bold</b> \x1B\x7F line two");
       AddText(root, 0x8001001F,
               std::u16string(u"zero \0 end ]]> of section ", 27) + char16_t(0xD800) +
                   char16_t(0xFFFE) + u" \U0001F600");
       std::string every_byte;
       for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
       root.AddProperty(0x80020102, kx::Variant::FromBytes(every_byte + "]]>" + every_byte));
       kx::TMSGProperty* child = root.AddItem();
       child->SetTagID(0x37000000);
       AddText(child->SubProperties(), 0x3707001F, u"a]]>b<c>.txt");
     }},
    {"synthetic-html-no-body-tag",
     [](kx::TMSGProperties& root) {
       AddCommonFields(root, u"Body without a body tag");
       AddText(root, 0x1013001F,
               u"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
               u"charset=windows-1252\"><title>T</title></head><p>Caf\u00E9 cr\u00E8me "
               u"br\u00FBl\u00E9e with no body tag</p></html>");
     }},
    {"synthetic-html-other-charset",
     [](kx::TMSGProperties& root) {
       AddCommonFields(root, u"\u041F\u0440\u0438\u0432\u0435\u0442 from KOI8-R");
       AddText(root, 0x1013001F,
               u"<html><head><meta charset=\"koi8-r\"></head><body bgcolor=\"#ffffff\">"
               u"<div>\u0414\u043E\u0431\u0440\u044B\u0439 \u0434\u0435\u043D\u044C, "
               u"the body text</div></body></html>");
     }},
    {"synthetic-html-no-charset",
     [](kx::TMSGProperties& root) {
       AddCommonFields(root, u"No charset \u65E5\u672C\u8A9E");
       AddText(root, 0x1013001F,
               u"<html><body><p>\u65E5\u672C\u8A9E and plain words</p></body></html>");
     }},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: reports_write CORPUS_DIR OUT_DIR\n");
    return 2;
  }
  const fs::path corpus = argv[1];
  const fs::path out = argv[2];
  fs::create_directories(out);
  for (const Folder& folder : kFolders) {
    const fs::path dir = corpus / folder.name;
    if (!fs::is_directory(dir)) continue;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      const std::string id = std::string(folder.name) + "-" + file.filename().string();
      std::unique_ptr<kx::TKXMessage> reader = folder.make_reader();
      json line;
      try {
        reader->LoadFromFile(file.string());
        line = WriteReports(reader->Properties(), id, out);
      } catch (...) {
        line = {{"id", id}, {"ok", false}, {"error", ExceptionText()}};
      }
      line["format"] = folder.name;
      line["source"] = file.string();
      std::printf("%s\n", line.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
    }
  }
  for (const Synthetic& synthetic : kSynthetic) {
    kx::TKXMessage message;
    synthetic.build(message.Properties());
    json line = WriteReports(message.Properties(), synthetic.id, out);
    line["format"] = "synthetic";
    line["source"] = nullptr;
    std::printf("%s\n", line.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
  }
  return 0;
}
