// The well-known fields of one loaded message, read once through the accessors and then
// rendered as text or JSON by show and attachments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kxmsg/property.h"
#include "platform/load_warnings.h"
#include "nlohmann/json.hpp"

namespace kx::cli {

using Json = nlohmann::ordered_json;

struct BodyInfo {
  bool present = false;
  size_t size = 0;     // bytes of the UTF-8 text
  std::string sha256;  // of the UTF-8 text
};

struct AttachmentInfo {
  int index = 0;
  std::u16string name;       // GetAttachmentDisplayName
  std::u16string file_name;  // GetAttachmentFileName
  int kind = 0;              // AttachmentKind
  size_t size = 0;           // bytes SaveAttachmentToStream writes
  std::string sha256;
};

struct MessageSummary {
  std::u16string subject, sender_name, sender_address, to, cc, bcc, message_id;
  TDateTime date = 0;
  int priority = 2;
  int32_t code_page = 0;
  std::string charset;
  BodyInfo body, html_body, rtf_body;
  // What the RTF body is ("native", "html", "text"; "" without one) and which missing
  // bodies a reader gets by rendering it.
  std::string rtf_kind;
  bool text_rendered = false, html_rendered = false;
  std::vector<AttachmentInfo> attachments;
  // The people by role, in the order of kAddressRoles.
  std::vector<MailboxList> people;
};

// Reads the fields of the message whose root list is `root`. Accessor failures (a date
// that is no number, ...) propagate as the library's exceptions.
MessageSummary Summarize(const TMSGProperties& root);
// Only the attachment part of the summary.
std::vector<AttachmentInfo> SummarizeAttachments(const TMSGProperties& root);

// "none", "data", "embedded", "ole" for AttachmentKind 0..3.
const char* AttachmentKindName(int kind);
// "lowest", "low", "normal", "high", "highest" for GetPriority 0..4 ("normal" otherwise).
const char* PriorityName(int priority);

// The show output of a read message.
std::string ShowText(const std::string& file, const char* format, const MessageSummary& s);
Json ShowJson(const std::string& file, const char* format, const MessageSummary& s);
// What a load skipped or salvaged: a JSON array of {"where", "what"} (with a last entry
// {"where": null, "what": "... more"} when the reader kept only the first ones), and the
// text lines of show and props: a count line, or with `list` one line per warning.
Json WarningsJson(const LoadWarnings& warnings);
std::string WarningsText(const LoadWarnings& warnings, bool list);
// The JSON of a file that could not be read: every field null, and the format too when
// `format` is null (content that is no message).
Json ShowJsonFailure(const std::string& file, const char* format, const std::string& error);
// The "format" of a record: the name, or null.
Json FormatJson(const char* format);

Json AttachmentJson(const AttachmentInfo& attachment);

// One JSON Lines record: compact, invalid UTF-8 (from file names) replaced.
std::string JsonLine(const Json& value);

}  // namespace kx::cli
