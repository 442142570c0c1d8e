/*
 * Reads a message's properties into a MessageSummary and renders that record as indented text or
 * as a JSON object. Summarize fills it, with SummarizeAttachments for the attachments and MakeBody
 * for the size and hash of each body. ShowText and ShowJson work from the record alone, so both
 * report the same values, and ShowJsonFailure builds the same shape for a file that failed. Load
 * warnings are not part of the record and have their own two functions. JsonLine turns a finished
 * JSON value into one output line.
 */
#include "cli/summary.h"

#include <string_view>
#include <utility>

#include "cli/text.h"
#include "kxmsg/rtf_body.h"
#include "platform/ansi.h"
#include "platform/datetime.h"
#include "platform/sha256.h"
#include "platform/stream.h"

namespace kx::cli {

namespace {

// Size and hash are taken from the UTF-8 form, not the UTF-16 text, so one accented letter such as
// U+00E9 counts as 2 bytes. An empty text leaves present unset, which makes an empty body and a
// missing one look the same to the callers.
BodyInfo MakeBody(const std::u16string& text) {
  BodyInfo body;
  if (text.empty()) return body;
  const std::string utf8 = ToUtf8(text);
  body.present = true;
  body.size = utf8.size();
  body.sha256 = Sha256Hex(utf8);
  return body;
}

Json BodyJson(const BodyInfo& body) {
  // Null, not a size of 0, marks a body that is absent.
  if (!body.present) return nullptr;
  return Json{{"size", body.size}, {"sha256", body.sha256}};
}

std::string BodyText(const char* label, const BodyInfo& body) {
  return std::string(label) + " " + std::to_string(body.size) + " bytes";
}

constexpr size_t kLabelWidth = 14;

// The label must not be longer than kLabelWidth, or the unsigned subtraction wraps and append is
// asked for a huge count. "Cc:" gets 11 blanks, so its value starts after 16 characters, the same
// as for "Attachments:" with 2.
void Field(std::string& out, std::string_view label, const std::string& value) {
  out += "  ";
  out += label;
  out.append(kLabelWidth - label.size(), ' ');
  out += value;
  // No trailing blanks for empty fields.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out += '\n';
}

}  // namespace

std::vector<AttachmentInfo> SummarizeAttachments(const TMSGProperties& root) {
  std::vector<AttachmentInfo> list;
  const int count = root.GetAttachmentCount();
  // A negative count would turn into a huge size_t and make reserve throw; the loop below simply
  // does not run for it.
  list.reserve(static_cast<size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) {
    AttachmentInfo info;
    info.index = i;
    if (const TMSGProperty* container = root.GetAttachment(i)) {
      info.name = WidenAnsi(container->GetAttachmentDisplayName(i));
      info.file_name = WidenAnsi(container->GetAttachmentFileName(i));
      info.kind = container->AttachmentKind();
    }
    // The stream is local to the loop, so the bytes of one attachment are released before the next
    // is read. Size and hash are taken even when there was no container to give a name.
    TMemoryStream data;
    root.SaveAttachmentToStream(i, data);
    info.size = data.Bytes().size();
    info.sha256 = Sha256Hex(data.Bytes());
    list.push_back(std::move(info));
  }
  return list;
}

MessageSummary Summarize(const TMSGProperties& root) {
  MessageSummary s;
  s.subject = root.GetSubject();
  s.sender_name = root.GetSenderName();
  s.sender_address = root.GetSenderAddress();
  s.to = root.GetRecipientName();
  s.cc = root.GetCC();
  s.bcc = root.GetBCC();
  // One list per role, in the order of kAddressRoles; PeopleJson relies on that order to match
  // lists to roles by index.
  for (AddressRole role : kAddressRoles) s.people.push_back(root.GetMailboxes(role));
  s.message_id = root.GetMessageID();
  s.date = root.GetMessageDate();
  s.priority = root.GetPriority();
  s.code_page = root.GetCodePage();
  s.charset = root.GetCharset();
  s.body = MakeBody(root.GetBody());
  s.html_body = MakeBody(root.GetHTMLBody());
  s.rtf_body = MakeBody(root.GetRTFBody());
  if (s.rtf_body.present) {
    switch (RtfBodyKindOfList(root)) {
      case RtfBodyKind::kEncapsulatedHtml:
        s.rtf_kind = "html";
        break;
      case RtfBodyKind::kEncapsulatedText:
        s.rtf_kind = "text";
        break;
      case RtfBodyKind::kNative:
        s.rtf_kind = "native";
        break;
    }
    // A form counts as rendered when the message has an RTF body but lacks that form itself. With
    // RTF and plain text only, html_rendered is true and text_rendered false; without RTF both
    // keep their defaults.
    s.text_rendered = !s.body.present;
    s.html_rendered = !s.html_body.present;
  }
  s.attachments = SummarizeAttachments(root);
  return s;
}

const char* AttachmentKindName(int kind) {
  switch (kind) {
    case akData:
      return "data";
    case akEmbeddedMessage:
      return "embedded";
    case akOleObject:
      return "ole";
    default:
      return "none";
  }
}

// 2 and any value outside 0 to 4 read as "normal". ShowText prints the number next to the name, so
// an odd value such as 7 still shows as "7 (normal)".
const char* PriorityName(int priority) {
  switch (priority) {
    case 0:
      return "lowest";
    case 1:
      return "low";
    case 3:
      return "high";
    case 4:
      return "highest";
    default:
      return "normal";
  }
}

std::string ShowText(const std::string& file, const char* format, const MessageSummary& s) {
  // The path is widened first because EscapeForLine works on UTF-16.
  std::string out = EscapeForLine(Utf8ToUtf16(file)) + " (" + format + ")\n";
  Field(out, "From:", EscapeForLine(s.sender_name));
  Field(out, "Address:", EscapeForLine(s.sender_address));
  Field(out, "To:", EscapeForLine(s.to));
  Field(out, "Cc:", EscapeForLine(s.cc));
  Field(out, "Bcc:", EscapeForLine(s.bcc));
  Field(out, "Subject:", EscapeForLine(s.subject));
  Field(out, "Date:", s.date == 0 ? std::string() : FormatDateTimeText(s.date));
  Field(out, "Priority:", std::to_string(s.priority) + " (" + PriorityName(s.priority) + ")");
  // A message that names no code page (an .eml without a charset) shows none.
  Field(out, "Code page:",
        s.code_page <= 0 ? std::string()
                         : std::to_string(s.code_page) + " (" + AnsiToUtf8(s.charset) + ")");
  Field(out, "Message-ID:", EscapeForLine(s.message_id));
  std::string bodies;
  // The pairs hold pointers, so the bodies are not copied, and their order fixes the order in the
  // line: "text 120 bytes, RTF 900 bytes" when there is no HTML.
  for (const auto& [label, body] : {std::pair{"text", &s.body}, std::pair{"HTML", &s.html_body},
                                    std::pair{"RTF", &s.rtf_body}}) {
    if (!body->present) continue;
    if (!bodies.empty()) bodies += ", ";
    bodies += BodyText(label, *body);
  }
  Field(out, "Bodies:", bodies.empty() ? "none" : bodies);
  if (s.text_rendered || s.html_rendered) {
    // A message with only an RTF body that wraps HTML gives "HTML and text from the RTF body (HTML
    // encapsulated)".
    std::string rendered = s.html_rendered && s.text_rendered ? "HTML and text"
                           : s.html_rendered                  ? "HTML"
                                                              : "text";
    rendered += " from the RTF body (" +
                std::string(s.rtf_kind == "html"   ? "HTML encapsulated"
                            : s.rtf_kind == "text" ? "text encapsulated"
                                                   : "native RTF") +
                ")";
    Field(out, "Rendered:", rendered);
  }
  Field(out, "Attachments:", std::to_string(s.attachments.size()));
  for (const AttachmentInfo& a : s.attachments) {
    out += "    [" + std::to_string(a.index) + "] " + EscapeForLine(a.name) + "  (" +
           AttachmentKindName(a.kind) + ", " + std::to_string(a.size) + " bytes";
    // The file name is shown only when it adds something to the display name.
    if (a.file_name != a.name) out += ", file " + EscapeForLine(a.file_name);
    out += ")\n";
  }
  return out;
}

Json AttachmentJson(const AttachmentInfo& a) {
  return Json{{"index", a.index},
              {"name", ToUtf8(a.name)},
              {"file_name", ToUtf8(a.file_name)},
              {"kind", AttachmentKindName(a.kind)},
              {"size", a.size},
              {"sha256", a.sha256}};
}

// Every role gets a key, with an empty array when it has no mailboxes or when people is shorter
// than the role table, so readers can index a role without testing for it.
Json PeopleJson(const std::vector<MailboxList>& people) {
  Json roles = Json::object();
  for (size_t i = 0; i < std::size(kAddressRoles); ++i) {
    Json list = Json::array();
    if (i < people.size()) {
      for (const Mailbox& m : people[i]) {
        list.push_back(Json{{"name", ToUtf8(m.display_name)},
                            {"address", ToUtf8(m.MailAddress())},
                            {"address_type", ToUtf8(m.address_type)},
                            {"stored_address", ToUtf8(m.address)}});
      }
    }
    roles[AddressRoleName(kAddressRoles[i])] = std::move(list);
  }
  return roles;
}

Json ShowJson(const std::string& file, const char* format, const MessageSummary& s) {
  Json attachments = Json::array();
  for (const AttachmentInfo& a : s.attachments) attachments.push_back(AttachmentJson(a));
  Json rendered = Json::array();
  if (s.html_rendered) rendered.push_back("html_body");
  if (s.text_rendered) rendered.push_back("body");
  // Strings go in unescaped, unlike in ShowText, because the JSON writer does the escaping. Values
  // that are not set become null here: a date of 0, a code page of 0 or less, an empty charset.
  return Json{{"file", file},
              {"format", format},
              {"ok", true},
              {"error", nullptr},
              {"subject", ToUtf8(s.subject)},
              {"sender_name", ToUtf8(s.sender_name)},
              {"sender_address", ToUtf8(s.sender_address)},
              {"to", ToUtf8(s.to)},
              {"cc", ToUtf8(s.cc)},
              {"bcc", ToUtf8(s.bcc)},
              {"people", PeopleJson(s.people)},
              {"message_id", ToUtf8(s.message_id)},
              {"date", s.date == 0 ? Json(nullptr) : Json(FormatDateTimeIso(s.date))},
              {"priority", s.priority},
              {"code_page", s.code_page <= 0 ? Json(nullptr) : Json(s.code_page)},
              {"charset", s.charset.empty() ? Json(nullptr) : Json(AnsiToUtf8(s.charset))},
              {"body", BodyJson(s.body)},
              {"html_body", BodyJson(s.html_body)},
              {"rtf_body", BodyJson(s.rtf_body)},
              {"rtf_kind", s.rtf_kind.empty() ? Json(nullptr) : Json(s.rtf_kind)},
              {"rendered", std::move(rendered)},
              {"attachments", std::move(attachments)}};
}

Json WarningsJson(const LoadWarnings& warnings) {
  Json array = Json::array();
  for (const LoadWarning& w : warnings.Items()) array.push_back(Json{{"where", w.where}, {"what", w.what}});
  // The dropped count becomes a last entry of the same shape, told apart by its null "where". The
  // array can therefore be one longer than the list of kept warnings.
  if (warnings.Dropped() > 0) {
    array.push_back(Json{{"where", nullptr},
                         {"what", std::to_string(warnings.Dropped()) + " more not kept"}});
  }
  return array;
}

// No warnings give an empty string, not a line with 0. The count is the total; when list is set,
// the kept warnings follow, then a line for the dropped ones if there are any.
std::string WarningsText(const LoadWarnings& warnings, bool list) {
  if (warnings.Empty()) return {};
  std::string out;
  Field(out, "Warnings:",
        std::to_string(warnings.Total()) + (list ? "" : " (list them with --warnings)"));
  if (!list) return out;
  for (const LoadWarning& w : warnings.Items()) {
    out += "    " + EscapeForLine(Utf8ToUtf16(FormatLoadWarning(w))) + "\n";
  }
  if (warnings.Dropped() > 0) {
    out += "    " + std::to_string(warnings.Dropped()) + " more not kept\n";
  }
  return out;
}

// A null pointer must not reach the Json string constructor, so a file whose format is unknown
// gets a JSON null.
Json FormatJson(const char* format) { return format ? Json(format) : Json(nullptr); }

Json ShowJsonFailure(const std::string& file, const char* format, const std::string& error) {
  Json record{{"file", file}, {"format", FormatJson(format)}, {"ok", false}, {"error", error}};
  // These are the remaining keys of ShowJson plus "warnings", so good and failed records have the
  // same fields. A key added to ShowJson has to be added here too.
  for (const char* key : {"subject", "sender_name", "sender_address", "to", "cc", "bcc",
                          "people", "message_id", "date", "priority", "code_page", "charset", "body",
                          "html_body", "rtf_body", "rtf_kind", "rendered", "attachments",
                          "warnings"}) {
    record[key] = nullptr;
  }
  return record;
}

std::string JsonLine(const Json& value) {
  // An indent of -1 keeps the value on one line, since line breaks inside strings are escaped.
  // Invalid UTF-8, which a file name may hold, is replaced by U+FFFD; the default handler would
  // throw instead.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace kx::cli
