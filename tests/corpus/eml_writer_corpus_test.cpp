// Every message of the shared corpus written as .eml and read back by our own EML reader:
// the read-back message has the fields the source has (subject, sender, To and Cc, date,
// plain and HTML text, attachment names and bytes). Differences that are understood are
// listed below as rules with their reasons; any other difference fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kxmsg/eml_reader.h"
#include "kxmsg/msg_reader.h"
#include "kxmsg/rtf_body.h"
#include "kxmsg/tnef_reader.h"
#include "platform/ansi.h"
#include "platform/exception.h"
#include "platform/stream.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// An address in angle brackets of an accessor's list that no mail program can write to:
// no "@", or a blank in it (Exchange X.500 names, "Unknown", "$$$.$$$.$$$").
bool HasUnwritableAddress(const std::u16string& list) {
  for (size_t open = list.find(u'<'); open != std::u16string::npos;
       open = list.find(u'<', open + 1)) {
    const size_t close = list.find(u'>', open);
    const std::u16string address = list.substr(open + 1, close - open - 1);
    if (address.find(u'@') == std::u16string::npos || address.find(u' ') != std::u16string::npos) {
      return true;
    }
  }
  return false;
}

// Differences that follow from what MIME can carry or from how the EML reader reads,
// whatever file they occur in: the field, why, and when it applies to a source message.
struct DifferenceRule {
  const char* field;
  const char* reason;
  bool (*applies)(const TMSGProperties& source);
};

const DifferenceRule kDifferenceRules[] = {
    {"sender",
     "the sender's address is none a mail program can write to (an Exchange X.500 name): "
     "the name goes out alone, and the reader may expand it from a recipient of that name",
     [](const TMSGProperties& source) { return HasUnwritableAddress(source.GetSenderName()); }},
    {"to", "a recipient's address is none a mail program can write to: the name goes out alone",
     [](const TMSGProperties& source) { return HasUnwritableAddress(source.GetRecipientName()); }},
    {"cc", "a recipient's address is none a mail program can write to: the name goes out alone",
     [](const TMSGProperties& source) { return HasUnwritableAddress(source.GetCC()); }},
    {"plain", "a plain body of one line break alone: the EML reader stores no such body",
     [](const TMSGProperties& source) {
       const std::u16string body = source.GetBody();
       return body == u"\r\n" || body == u"\n" || body == u"\r";
     }},
    {"attachment-bytes",
     "a TNEF attachment holding a message in TNEF form goes out as that message "
     "(message/rfc822), which the reader keeps as its MIME text",
     [](const TMSGProperties& source) {
       for (int i = 0; i < source.GetAttachmentCount(); ++i) {
         TMemoryStream data;
         source.SaveAttachmentToStream(i, data);
         if (data.Bytes().starts_with(std::string_view("\x78\x9F\x3E\x22", 4))) return true;
       }
       return false;
     }},
};

std::vector<std::pair<std::string, std::string>> CorpusFiles() {
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* format : {"msg", "tnef", "eml"}) {
    const fs::path dir = fs::path(LODRIX_CORPUS_DIR) / format;
    if (!fs::is_directory(dir)) continue;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) files.emplace_back(format, name);
  }
  return files;
}

std::unique_ptr<TKXMessage> ReaderFor(const std::string& format) {
  if (format == "msg") return std::make_unique<TKXMSGFile>();
  if (format == "tnef") return std::make_unique<TKXTNEFFile>();
  return std::make_unique<TKXEMLFile>();
}

std::u16string Lines(std::u16string text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      out += u"\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

std::u16string Trim(const std::u16string& text) {
  const size_t begin = text.find_first_not_of(u" \t\r\n");
  if (begin == std::u16string::npos) return {};
  return text.substr(begin, text.find_last_not_of(u" \t\r\n") - begin + 1);
}

std::string LineBytes(const std::string& bytes) { return UnitsToBytes(Lines(BytesToUnits(bytes))); }

// An attachment of a message/* type, as the EML reader keeps its Content-Type.
bool IsMessageType(const TMSGProperty& container) {
  const TMSGProperty* type = container.SubProperties().FindProperty(0x003C0102, false, false);
  if (type == nullptr) return false;
  std::string text = type->Value().ToAnsi();
  text.erase(0, text.find_first_not_of(" \t"));
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text.starts_with("message/");
}

std::string AttachmentBytes(const TMSGProperties& list, int index) {
  TMemoryStream data;
  list.SaveAttachmentToStream(index, data);
  return data.TakeBytes();
}

std::string Shown(const std::u16string& text) { return Utf16ToUtf8(text.substr(0, 160)); }

// The fields that differ between the source and the read-back message, each with what the
// two sides hold where that is short enough to show.
std::vector<std::pair<std::string, std::string>> Differences(const TMSGProperties& source,
                                                             const TMSGProperties& back) {
  std::vector<std::pair<std::string, std::string>> fields;
  const auto text_field = [&fields](const char* name, const std::u16string& a,
                                    const std::u16string& b) {
    if (a != b) fields.emplace_back(name, "[" + Shown(a) + "] became [" + Shown(b) + "]");
  };
  text_field("subject", Trim(source.GetSubject()), Trim(back.GetSubject()));
  text_field("sender", source.GetSenderName(), back.GetSenderName());
  text_field("to", source.GetRecipientName(), back.GetRecipientName());
  text_field("cc", source.GetCC(), back.GetCC());
  if (std::floor(source.GetMessageDate() * 86400.0 + 1e-6) !=
      std::floor(back.GetMessageDate() * 86400.0 + 1e-6)) {
    fields.emplace_back("date", "");
  }
  const auto body_field = [&fields](const char* name, const std::u16string& a,
                                    const std::u16string& b) {
    if (a == b) return;
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const size_t from = at > 20 ? at - 20 : 0;
    fields.emplace_back(name, "at " + std::to_string(at) + ": [" + Shown(a.substr(from, 60)) +
                                  "] became [" + Shown(b.substr(from, 60)) + "]");
  };
  body_field("plain", Lines(source.GetBody()), Lines(back.GetBody()));
  const std::u16string html = HtmlBodyForMime(source);
  body_field("html", Lines(html), Lines(back.GetHTMLBody()));
  const int count = source.GetAttachmentCount();
  if (count != back.GetAttachmentCount()) {
    fields.emplace_back("attachment-count", std::to_string(count) + " became " +
                                                std::to_string(back.GetAttachmentCount()));
    return fields;
  }
  bool names = true;
  bool bytes = true;
  for (int i = 0; i < count; ++i) {
    const TMSGProperty* from = source.GetAttachment(i);
    const TMSGProperty* to = back.GetAttachment(i);
    if (from == nullptr || to == nullptr) continue;
    names = names && from->GetAttachmentFileName(i) == to->GetAttachmentFileName(i);
    // An embedded message is written out as a message of its own; its content is checked
    // by the unit tests and by Python's reading of it.
    if (from->HoldsEmbeddedMessage()) continue;
    const std::string from_bytes = AttachmentBytes(source, i);
    const std::string to_bytes = AttachmentBytes(back, i);
    // A message kept as its bytes (a report, an enclosed message) travels as text, with
    // its line breaks made CR LF.
    bytes = bytes && (from_bytes == to_bytes ||
                      (IsMessageType(*from) && LineBytes(from_bytes) == LineBytes(to_bytes)));
  }
  if (!names) fields.emplace_back("attachment-names", "");
  if (!bytes) fields.emplace_back("attachment-bytes", "");
  return fields;
}

TEST(EmlWriterCorpus, EveryMessageReadsBackToItsFields) {
  const auto files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << LODRIX_CORPUS_DIR;
  std::map<std::string, int> counts;
  int written = 0;
  for (const auto& [format, name] : files) {
    const std::string file = format + "/" + name;
    std::unique_ptr<TKXMessage> source = ReaderFor(format);
    try {
      source->LoadFromFile((fs::path(LODRIX_CORPUS_DIR) / format / name).string());
    } catch (const Exception&) {
      continue;  // what the readers make of such files is their suites' matter
    }
    TMemoryStream eml;
    ASSERT_NO_THROW(source->Properties().WriteEML(&eml)) << file;
    ++written;
    TKXEMLFile back;
    TMemoryView view(eml.Bytes());
    ASSERT_NO_THROW(back.LoadFromStream(view)) << file;
    for (const auto& [field, detail] : Differences(source->Properties(), back.Properties())) {
      ++counts[field];
      const bool explained =
          std::any_of(std::begin(kDifferenceRules), std::end(kDifferenceRules),
                      [&](const DifferenceRule& rule) {
                        return field == rule.field && rule.applies(source->Properties());
                      });
      if (!explained) ADD_FAILURE() << file << ": " << field << " differs " << detail;
    }
  }
  std::string summary;
  for (const auto& [field, count] : counts) summary += " " + field + "=" + std::to_string(count);
  std::printf("%d messages written and read back; differing fields:%s\n", written, summary.c_str());
}

}  // namespace
}  // namespace kx
