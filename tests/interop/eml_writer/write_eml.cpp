// Writes every message of the corpus as .eml and prints, one JSON line per file, the fields
// our accessors give for the source, for check_eml.py to compare with what Python's email
// package reads from the written file.
//
//   write_eml <corpus dir> <output dir>
//
// A line: {"file", "eml", "subject", "sender", "to", "cc" (each a list of [name, address],
// the people of that role), "date" (Unix seconds, or null),
// "plain", "html", "attachments": [{"name", "sha256", "size"}]} or {"file", "error"}.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kxmsg/eml_reader.h"
#include "kxmsg/msg_reader.h"
#include "kxmsg/rtf_body.h"
#include "kxmsg/tnef_reader.h"
#include "platform/ansi.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/sha256.h"
#include "platform/stream.h"

namespace fs = std::filesystem;

namespace {

std::unique_ptr<kx::TKXMessage> ReaderFor(const std::string& format) {
  if (format == "msg") return std::make_unique<kx::TKXMSGFile>();
  if (format == "tnef") return std::make_unique<kx::TKXTNEFFile>();
  return std::make_unique<kx::TKXEMLFile>();
}

std::string Utf8(const std::u16string& text) { return kx::Utf16ToUtf8(text); }

nlohmann::json Fields(const kx::TMSGProperties& list) {
  nlohmann::json line;
  line["subject"] = Utf8(list.GetSubject());
  const auto people = [&list](kx::AddressRole role) {
    nlohmann::json entries = nlohmann::json::array();
    for (const kx::Mailbox& m : list.GetMailboxes(role)) {
      entries.push_back(nlohmann::json::array({Utf8(m.display_name), Utf8(m.MailAddress())}));
    }
    return entries;
  };
  line["sender"] = people(kx::AddressRole::kFrom);
  line["to"] = people(kx::AddressRole::kTo);
  line["cc"] = people(kx::AddressRole::kCc);
  const kx::TDateTime date = list.GetMessageDate();
  if (date == 0) {
    line["date"] = nullptr;
  } else {
    const uint64_t file_time = kx::LocalDateTimeToFileTime(date);
    line["date"] = static_cast<int64_t>(file_time / 10000000ULL) - 11644473600LL;
  }
  line["plain"] = Utf8(list.GetBody());
  const std::u16string html = kx::HtmlBodyForMime(list);
  line["html"] = Utf8(html);
  nlohmann::json attachments = nlohmann::json::array();
  const int count = list.GetAttachmentCount();
  for (int i = 0; i < count; ++i) {
    const kx::TMSGProperty* container = list.GetAttachment(i);
    if (container == nullptr) continue;
    kx::TMemoryStream data;
    list.SaveAttachmentToStream(i, data);
    attachments.push_back({{"name", Utf8(kx::WidenAnsi(container->GetAttachmentFileName(i)))},
                           {"embedded", container->HoldsEmbeddedMessage()},
                           {"size", data.Bytes().size()},
                           {"sha256", kx::Sha256Hex(data.Bytes())}});
  }
  line["attachments"] = attachments;
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: write_eml <corpus dir> <output dir>\n";
    return 2;
  }
  const fs::path corpus = argv[1];
  const fs::path out = argv[2];
  fs::create_directories(out);
  for (const char* format : {"msg", "tnef", "eml"}) {
    const fs::path dir = corpus / format;
    if (!fs::is_directory(dir)) continue;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      nlohmann::json line;
      line["file"] = std::string(format) + "/" + file.filename().string();
      try {
        std::unique_ptr<kx::TKXMessage> reader = ReaderFor(format);
        reader->LoadFromFile(file.string());
        const fs::path eml = out / (std::string(format) + "__" + file.filename().string() + ".eml");
        reader->Properties().SaveToEML(eml.string());
        line["eml"] = eml.string();
        line.update(Fields(reader->Properties()));
      } catch (const kx::Exception& e) {
        line["error"] = e.Message();
      }
      std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    }
  }
  return 0;
}
