// Writes every message of a corpus as .msg with the library and prints, one JSON line per
// file, what our accessors give for the SOURCE message. The interop driver hands the
// written files to other programs and compares what they read with these lines.
//
//   interop_write CORPUS_DIR OUT_DIR            read msg/, tnef/ and eml/, write OUT_DIR/...
//   interop_write --originals CORPUS_DIR        read msg/ only and write nothing: the other
//                                               programs then read the originals, which
//                                               checks the harness itself
//
// A file that fails to load or to write gets "ok": false and the library's message; the
// others go on.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kxmsg/kxmsg.h"
#include "kxmsg/tags_internal.h"
#include "platform/ansi.h"
#include "platform/sha256.h"
#include "platform/stream.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr uint16_t kAttachDataId = 0x3701;

// The folders of the corpus and the reader each needs.
struct Folder {
  const char* name;
  std::unique_ptr<kx::TKXMessage> (*make_reader)();
};

const Folder kFolders[] = {
    {"msg", [] { return std::unique_ptr<kx::TKXMessage>(new kx::TKXMSGFile()); }},
    {"tnef", [] { return std::unique_ptr<kx::TKXMessage>(new kx::TKXTNEFFile()); }},
    {"eml", [] { return std::unique_ptr<kx::TKXMessage>(new kx::TKXEMLFile()); }},
};

std::string Utf8(const std::u16string& text) { return kx::Utf16ToUtf8(text); }

// An attachment whose data is an object (an embedded message or OLE storage) has no bytes
// that another reader hands out as they are; only its presence and name compare.
bool HoldsObject(const kx::TMSGProperty& container) {
  if (container.TagID() == kx::kAttachDataObjectTag) return true;
  for (const auto& sub : container.SubProperties()) {
    if (sub->PropertyID() == kAttachDataId && sub->TagID() == kx::kAttachDataObjectTag) return true;
  }
  return false;
}

json Attachments(const kx::TMSGProperties& root) {
  json list = json::array();
  const int count = root.GetAttachmentCount();
  for (int i = 0; i < count; ++i) {
    const kx::TMSGProperty* container = root.GetAttachment(i);
    json item;
    item["name"] = container->GetAttachmentFileName(i);
    item["kind"] = HoldsObject(*container) ? "object" : "data";
    kx::TMemoryStream bytes;
    try {
      root.SaveAttachmentToStream(i, bytes);
      item["size"] = bytes.Bytes().size();
      item["sha256"] = kx::Sha256Hex(bytes.Bytes());
    } catch (const std::exception& error) {
      item["size"] = nullptr;
      item["sha256"] = nullptr;
      item["error"] = error.what();
    }
    list.push_back(std::move(item));
  }
  return list;
}

// The RTF body as the tree holds it (the decompressed bytes): its size, and the digest of
// its bytes other than CR and LF, as PoiRead gives them; null without one.
json Rtf(const kx::TMSGProperties& root) {
  const kx::TMSGProperty* body = root.FindProperty(kx::kCompressedRtfTag, false, false);
  if (body == nullptr || body->Value().Kind() != kx::VarKind::kBytes) return nullptr;
  const std::string& bytes = body->Value().Bytes();
  std::string kept;
  std::copy_if(bytes.begin(), bytes.end(), std::back_inserter(kept),
               [](char c) { return c != '\r' && c != '\n'; });
  return json{{"size", bytes.size()}, {"sha256", kx::Sha256Hex(kept)}};
}

json Describe(const kx::TKXMessage& message) {
  const kx::TMSGProperties& root = message.Properties();
  json line;
  line["subject"] = Utf8(message.GetSubject());
  line["sender_name"] = Utf8(message.GetSenderName());
  line["sender_address"] = Utf8(message.GetSenderAddress());
  // Whom the message is from, by name (by address when it names none), as data: the text
  // of GetSenderName quotes and escapes the name.
  const kx::MailboxList from = root.GetMailboxes(kx::AddressRole::kFrom);
  line["from_name"] = from.empty() ? std::string()
                      : !from.front().display_name.empty()
                          ? Utf8(from.front().display_name)
                          : Utf8(from.front().MailAddress());
  line["display_to"] = Utf8(root.GetDisplayTo());
  line["to"] = Utf8(message.GetRecipientName());
  line["body"] = Utf8(message.GetBody());
  line["rtf"] = Rtf(root);
  line["attachments"] = Attachments(root);
  return line;
}

std::vector<fs::path> FilesOf(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void Print(const json& line) {
  const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const bool originals = argc == 3 && std::strcmp(argv[1], "--originals") == 0;
  if (!originals && argc != 3) {
    std::fprintf(stderr, "usage: interop_write CORPUS_DIR OUT_DIR | --originals CORPUS_DIR\n");
    return 2;
  }
  const fs::path corpus = argv[originals ? 2 : 1];
  const fs::path out_dir = originals ? fs::path() : fs::path(argv[2]);

  for (const Folder& folder : kFolders) {
    if (originals && std::strcmp(folder.name, "msg") != 0) continue;
    if (!originals) fs::create_directories(out_dir / folder.name);
    for (const fs::path& source : FilesOf(corpus / folder.name)) {
      json line;
      line["file"] = std::string(folder.name) + "/" + source.filename().string();
      line["written"] = nullptr;
      line["ok"] = false;
      line["error"] = nullptr;
      try {
        std::unique_ptr<kx::TKXMessage> message = folder.make_reader();
        message->LoadFromFile(source.string());
        line.update(Describe(*message));
        fs::path written = source;
        if (!originals) {
          // The source's whole name stays in the written one: two sources that differ
          // only in their extension never meet.
          written = out_dir / folder.name / (source.filename().string() + ".msg");
          message->Properties().SaveToMsg(written.string(), true);
        }
        line["written"] = fs::absolute(written).string();
        line["ok"] = true;
      } catch (const std::exception& error) {
        line["error"] = error.what();
      }
      Print(line);
    }
  }
  return 0;
}
