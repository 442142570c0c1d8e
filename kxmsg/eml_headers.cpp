// TKXEMLFile: header blocks. A header is recognised by comparing the upper-cased start of
// a logical line with a fixed name; structured values are read as a token and parameters
// (eml_params.h).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codepage/KXMsgCP.h"
#include "codepage/codecs.h"
#include "codepage/header_text.h"
#include "kxmsg/content_kind.h"
#include "kxmsg/eml_address.h"
#include "kxmsg/eml_params.h"
#include "kxmsg/eml_reader.h"
#include "kxmsg/limits.h"
#include "kxmsg/tags_internal.h"
#include "platform/ansi.h"
#include "platform/ascii.h"
#include "platform/exception.h"

namespace kx {

namespace {

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Blanks and control characters, as the trimming of header text counts them.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string_view TrimView(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// A decimal integer with an optional sign; false for anything else or out of range.
bool ParseDecimal(std::string_view text, int64_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return false;
  int64_t number = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    number = number * 10 + (text[i] - '0');
    if (number > int64_t{INT32_MAX} + 1) return false;
  }
  if (negative) number = -number;
  if (number > INT32_MAX || number < INT32_MIN) return false;
  value = number;
  return true;
}

// A line that can start a header: a header field (a name of printable characters other
// than blanks, then a colon, with blanks allowed before it), a continuation, or the "From "
// line of a mailbox. Anything else after the headers is where the body begins, whether or
// not an empty line came first.
bool IsHeaderLine(std::string_view line) {
  // A byte-order mark before the first header is no part of the message.
  if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  if (line.empty()) return false;
  if (line[0] == ' ' || line[0] == '\t' || line.starts_with("From ")) return true;
  return content::IsHeaderField(line);
}

constexpr int32_t kRecipientTo = 1;
constexpr int32_t kRecipientCc = 2;
constexpr int32_t kRecipientBcc = 3;

// A decoded display name as a display list can carry it: line breaks and other control
// characters (which encoded words can hold) become blanks, and blanks around it go.
std::u16string DisplayNameText(std::u16string name) {
  for (char16_t& c : name) {
    if (c < 0x20 || c == 0x7F) c = u' ';
  }
  const size_t begin = name.find_first_not_of(u' ');
  if (begin == std::u16string::npos) return {};
  const size_t end = name.find_last_not_of(u' ');
  return name.substr(begin, end - begin + 1);
}

}  // namespace

// Tested in this order; the first name that starts a line is the only one applied to it.
const TKXEMLFile::THeaderRow TKXEMLFile::kHeaderTable[] = {
    {"FROM:", &TKXEMLFile::HandleAddressList, kSentRepresentingNameTag},
    {"SUBJECT:", &TKXEMLFile::HandleSubject, kSubjectTag},
    {"ORGANIZATION:", nullptr, kOrganizationHeaderTag},
    {"TO:", &TKXEMLFile::HandleAddressList, kReceivedRepresentingNameTag},
    {"CC:", &TKXEMLFile::HandleAddressList, kDisplayCcTag},
    {"BCC:", &TKXEMLFile::HandleAddressList, kDisplayBccTag},
    {"REPLY-TO:", &TKXEMLFile::HandleAddressList, kReplyRecipientNamesTag},
    {"DATE:", nullptr, kClientSubmitTimeTag},
    {"X-PRIORITY:", &TKXEMLFile::HandlePriority, kPriorityTag},
    {"PRIORITY:", &TKXEMLFile::HandlePriority, kPriorityTag},
    {"CONTENT-TYPE:", &TKXEMLFile::HandleContentType, 0},
    {"CONTENT-LOCATION:", &TKXEMLFile::HandleContentLocation, 0},
    {"CONTENT-DESCRIPTION:", nullptr, kContentDescriptionHeaderTag},
    {"CONTENT-DISPOSITION:", &TKXEMLFile::HandleContentDisposition, 0},
    {"CONTENT-ID:", nullptr, TagOf(kContentIdentifierId, kTypeString8)},
    {"MESSAGE-ID:", nullptr, TagOf(kInternetMessageIdId, kTypeString8)},
    {"THREAD-TOPIC:", nullptr, kConversationTopicTag},
    {"THREAD-INDEX:", nullptr, kConversationIndexTag},
    {"CONTENT-TRANSFER-ENCODING:", &TKXEMLFile::HandleTransferEncoding, 0},
};

void TKXEMLFile::ReadHeaders(size_t& index, TMSGProperties& list) {
  target_ = &list;
  headers_ = TPartHeaders{};
  headers_.in_digest = next_in_digest_;
  headers_.whole_message = &list == &Properties();
  next_in_digest_ = false;
  // The transport-headers text comes before every other property of the block, but it is
  // known only at the block's end: its node is put in place first and filled (or taken
  // out again) afterwards. The text covers exactly the lines that the block's headers are
  // read from, so a part's text never runs on into the parts after it.
  const int transport_index = list.Count();
  TMSGProperty* transport = list.AddItem();
  transport->SetTagID(kTransportHeadersTag);
  std::string text;
  const size_t count = lines_.size();
  const size_t block_start = index;
  block_line_ = index;
  while (index < count) {
    const std::string_view first = lines_.Read(index);
    if (first.empty()) {
      ++index;  // the empty line that ends the block is used up
      break;
    }
    // A boundary line of an open multipart, or a line that is no header, ends the block
    // and is left where it is: the next part, or the body's first line.
    if (!boundaries_.empty() && StackLineKind(first) != TLineKind::kText) break;
    // A line that is no header directly followed by one is a header folded without its
    // leading blank: it stays in the transport text, and the headers after it are read.
    if (!IsHeaderLine(first)) {
      const std::string_view next = index + 1 < count ? lines_.Read(index + 1) : std::string_view();
      if (next.empty() || next[0] == ' ' || next[0] == '\t' || !IsHeaderLine(next)) {
        Warn("line " + std::to_string(index + 1),
             index == block_start
                 ? "the block starts with a line that is no header; it has no headers and "
                   "its lines are read as content"
                 : "a line that is no header ends the header block before its empty line");
        break;
      }
    }
    const std::string_view line = ReadHeaderLine(index);
    text.append(line);
    text.append("\r\n");
    ApplyHeader(line);
  }
  if (text.empty()) {
    // No header line was read, so nothing was added after the placeholder.
    list.Delete(transport_index);
  } else {
    transport->SetValueSize(static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)));
    transport->SetValue(Variant::FromBytes(std::move(text)));
    CountCreated(*transport);
  }
  FinishHeaderBlock(list);
}

void TKXEMLFile::FinishHeaderBlock(TMSGProperties& list) {
  target_ = &list;
  const TPartKind kind = KindOf(headers_);
  if (headers_.media_type.starts_with("multipart/") && kind != TPartKind::kMultipart) {
    Warn("line " + std::to_string(block_line_ + 1),
         headers_.boundary.empty()
             ? headers_.media_type + " names no boundary; it is read as one text"
             : "multiparts nested deeper than " + std::to_string(limits::kMaxMimeDepth) +
                   " levels are read as one attachment each");
  }
  // A text part is marked as a message of its own, so that its body is the one its list
  // gives; the message itself only when its Content-Type says it is text.
  const bool text_body =
      kind == TPartKind::kPlainBody || kind == TPartKind::kHtmlBody || kind == TPartKind::kRtfBody;
  if (text_body && (!headers_.whole_message || headers_.has_content_type)) {
    StoreProperty(kMessageClassTag, 8, Variant::FromBytes("IPM.Note"));
  }
  // The name a client saves the attachment under: Content-Disposition's filename first,
  // then Content-Type's name; a Content-Location URL only where neither is given.
  const std::u16string& name =
      headers_.disposition_name.empty() ? headers_.type_name : headers_.disposition_name;
  if (!name.empty()) {
    StoreProperty(kAttachFileNameTag, static_cast<int64_t>(name.size()), Variant::FromText(name));
  } else if (!headers_.location.empty()) {
    const std::string& url = headers_.location;
    StoreProperty(kAttachLongFileNameTag, static_cast<int64_t>(url.size()),
                  Variant::FromBytes(url));
    const std::string_view last = std::string_view(url).substr(url.rfind('/') + 1);
    StoreProperty(kAttachFileNameTag, static_cast<int64_t>(last.size()),
                  Variant::FromBytes(std::string(last)));
  }
  if (kind == TPartKind::kData || kind == TPartKind::kEnclosedMessage) {
    // As MAPI keeps it: an attachment proper has no place in the rendered body; an
    // inline one is shown where the HTML body refers to it.
    if (headers_.disposition == TDisposition::kAttachment) {
      StoreProperty(kRenderingPositionTag, 4, Variant::FromInt(-1));
    } else if (headers_.disposition == TDisposition::kInline) {
      StoreProperty(kAttachFlagsTag, 4, Variant::FromInt(4));  // ATT_MHTML_REF
    }
  }
}

void TKXEMLFile::ApplyHeader(std::string_view line) {
  if (line.empty()) return;
  const char first = UpperAscii(line[0]);
  for (const THeaderRow& row : kHeaderTable) {
    if (row.name[0] != first) continue;
    if (TryHeader(row, line)) return;
  }
}

bool TKXEMLFile::TryHeader(const THeaderRow& row, std::string_view line) {
  // The row's name ends in its colon; the line may have blanks before it ("Subject :").
  const size_t name_size = row.name.size() - 1;
  if (line.size() <= name_size) return false;
  for (size_t i = 0; i < name_size; ++i) {
    if (UpperAscii(line[i]) != row.name[i]) return false;
  }
  size_t colon = name_size;
  while (colon < line.size() && (line[colon] == ' ' || line[colon] == '\t')) ++colon;
  if (colon == line.size() || line[colon] != ':') return false;
  // The value starts after the blanks that follow the colon (none, one or more).
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  const auto length = static_cast<int64_t>(value.size());
  if (row.handler != nullptr) {
    (this->*row.handler)(value, row.tag, length);
  } else {
    StoreRawHeader(value, row.tag, length);
  }
  return true;
}

void TKXEMLFile::StoreRawHeader(std::string_view value, uint32_t tag, int64_t length) {
  if (PropertyTypeOf(tag) == kTypeSystemTime) {
    // A date whose fields form no valid date or time is stored as 0, like a date without
    // its weekday, rather than ending the whole load.
    TDateTime date = 0;
    try {
      date = ParseMailDate(value);
    } catch (const EConvertError&) {
      date = 0;
    }
    StoreProperty(tag, length, Variant::FromDate(date));
    return;
  }
  StoreProperty(tag, length, Variant::FromBytes(std::string(value)));
}

void TKXEMLFile::HandleSubject(std::string_view value, uint32_t tag, int64_t) {
  // Unstructured text: every character counts, quotes included; only the blanks around it
  // go.
  std::u16string subject = DecodeWords(TrimView(value));
  const int64_t size = static_cast<int64_t>(subject.size());
  StoreProperty(tag, size, Variant::FromText(std::move(subject)));
}

void TKXEMLFile::HandleContentType(std::string_view value, uint32_t, int64_t length) {
  StoreProperty(kContentTypeTag, length, Variant::FromBytes(std::string(value)));
  // The first Content-Type of a block is the one that counts, as in other mail readers.
  if (headers_.has_content_type) return;
  headers_.has_content_type = true;
  const TMimeHeaderValue parsed(value);
  headers_.media_type = parsed.Token();
  if (const TMimeParameter* charset = parsed.Find("charset")) {
    headers_.charset = charset->value;
    StoreProperty(kMessageCodePageTag, static_cast<int64_t>(headers_.charset.size()),
                  Variant::FromInt(CharsetToCodePage(headers_.charset)));
  }
  if (const TMimeParameter* name = parsed.Find("name")) {
    headers_.type_name = ParameterText(name->value, name->charset);
  }
  if (const TMimeParameter* boundary = parsed.Find("boundary")) {
    headers_.boundary = boundary->value;
  }
}

void TKXEMLFile::HandleContentDisposition(std::string_view value, uint32_t, int64_t) {
  if (headers_.has_disposition) return;
  headers_.has_disposition = true;
  const TMimeHeaderValue parsed(value);
  // Only "attachment" makes a part an attachment; a disposition this reader does not
  // know (a garbled one, say) says nothing, as in other mail readers.
  if (parsed.Token() == "attachment") {
    headers_.disposition = TDisposition::kAttachment;
  } else if (parsed.Token() == "inline") {
    headers_.disposition = TDisposition::kInline;
  }
  if (const TMimeParameter* name = parsed.Find("filename")) {
    headers_.disposition_name = ParameterText(name->value, name->charset);
  }
}

std::u16string TKXEMLFile::ParameterText(const std::string& value,
                                         const std::string& charset) const {
  if (charset.empty()) return DecodeWords(value);
  if (OnConvertCodepage && !value.empty()) {
    std::string bytes = value;
    OnConvertCodepage(this, charset, bytes);
    return WidenAnsi(bytes);
  }
  return CharsetBytesToText(charset, value);
}

void TKXEMLFile::HandleContentLocation(std::string_view value, uint32_t, int64_t) {
  const std::string lower = LowerAsciiCopy(value);
  if (!Contains(lower, "http://") && !Contains(lower, "https://") && !Contains(lower, "file://")) {
    return;
  }
  headers_.location.assign(TrimView(value));
}

void TKXEMLFile::HandlePriority(std::string_view value, uint32_t tag, int64_t) {
  const std::string lower = LowerAsciiCopy(value);
  int32_t priority;
  if (Contains(lower, "urgent")) {
    priority = 1;
  } else if (Contains(lower, "non-priority")) {
    priority = -1;
  } else {
    const std::string_view word = std::string_view(lower).substr(0, lower.find(' '));
    int64_t number = 3;
    if (!ParseDecimal(word, number)) number = 3;
    // Wraps like the 32-bit arithmetic it stands for.
    priority = static_cast<int32_t>(static_cast<uint32_t>(3 - number));
  }
  StoreProperty(tag, 4, Variant::FromInt(priority));
}

void TKXEMLFile::HandleTransferEncoding(std::string_view value, uint32_t, int64_t) {
  // The first Content-Transfer-Encoding of a block counts, as in other mail readers. The
  // mechanism is one token; a comment or stray parameter after it is not part of it.
  if (!headers_.encoding.empty()) return;
  std::string_view token = TrimView(value);
  token = token.substr(0, token.find_first_of(" \t;("));
  headers_.encoding.assign(token);
  for (char& c : headers_.encoding) c = UpperAscii(c);
}

// Every mailbox of a To, Cc or Bcc list becomes a recipient row with its display name and
// its address, and an entry of the header's display list: the display name, or the
// address of a mailbox that has none. The accessors expand each display-list entry with
// the address of the row of that name, so every recipient reads as "Name <address>". Cc
// and Bcc keep the same display list in their original-display property (the property
// the accessors read first), so that they show names as To does.
//
// From names the sender, whom MAPI knows as one party: the first mailbox gives the name
// and the address, and no recipient row is made for it, so that it never mixes with the
// recipients.
void TKXEMLFile::HandleAddressList(std::string_view value, uint32_t tag, int64_t) {
  const std::vector<TMailbox> mailboxes = ParseAddressList(value);
  if (mailboxes.empty()) return;
  const auto store_text = [this](uint32_t text_tag, std::u16string text) {
    if (text.empty()) return;
    const int64_t size = static_cast<int64_t>(text.size());
    StoreProperty(text_tag, size, Variant::FromText(std::move(text)));
  };
  if (tag == kSentRepresentingNameTag) {
    store_text(kSentRepresentingNameTag, DisplayNameText(DecodeWords(mailboxes.front().name)));
    store_text(kSentRepresentingEmailAddressTag, HeaderBytesToText(mailboxes.front().address));
    return;
  }
  if (tag == kReplyRecipientNamesTag) {
    // The names as a display list, the people as one-off entries, as MAPI keeps them.
    MailboxList people;
    std::u16string names;
    for (const TMailbox& mailbox : mailboxes) {
      Mailbox person;
      person.address = HeaderBytesToText(mailbox.address);
      person.display_name = DisplayNameText(DecodeWords(mailbox.name));
      if (person.display_name.empty()) person.display_name = person.address;
      if (person.display_name.empty()) continue;
      person.address_type = u"SMTP";
      if (!names.empty()) names += u';';
      names += person.display_name;
      people.push_back(std::move(person));
    }
    if (people.empty()) return;
    std::string entries = WriteOneOffEntryList(people);
    const auto size = static_cast<int64_t>(entries.size());
    StoreProperty(kReplyRecipientEntriesTag, size, Variant::FromBytes(std::move(entries)));
    store_text(tag, std::move(names));
    return;
  }
  const int32_t recipient_type = tag == kDisplayCcTag    ? kRecipientCc
                                 : tag == kDisplayBccTag ? kRecipientBcc
                                                         : kRecipientTo;
  std::u16string names;
  std::u16string addresses;
  for (const TMailbox& mailbox : mailboxes) {
    std::u16string address = HeaderBytesToText(mailbox.address);
    std::u16string name = DisplayNameText(DecodeWords(mailbox.name));
    if (name.empty()) name = address;
    if (name.empty()) continue;
    if (!names.empty()) names += u';';
    names += name;
    if (!address.empty()) {
      if (!addresses.empty()) addresses += u';';
      addresses += address;
    }
    TMSGProperty* row = StoreProperty(kRecipientTag, 13, Variant::FromText(u"recip_version"));
    TMSGProperties& recipient = row->SubProperties();
    recipient.AddProperty(kDisplayNameTag, Variant::FromText(std::move(name)));
    if (!address.empty()) {
      recipient.AddProperty(kEmailAddressTag, Variant::FromText(std::move(address)));
    }
    recipient.AddProperty(kRecipientTypeTag, Variant::FromInt(recipient_type));
  }
  switch (tag) {
    case kReceivedRepresentingNameTag:
      store_text(tag, names);
      store_text(kReceivedRepresentingEmailAddressTag, std::move(addresses));
      break;
    case kDisplayCcTag:
      store_text(tag, names);
      store_text(kOriginalDisplayCcTag, std::move(names));
      break;
    case kDisplayBccTag:
      store_text(tag, names);
      store_text(kOriginalDisplayBccTag, std::move(names));
      break;
    default:
      store_text(tag, std::move(names));
      break;
  }
}

void TKXEMLFile::SplitAddress(std::string_view item, std::string& name, std::string& address) {
  const std::vector<TMailbox> mailboxes = ParseAddressList(item);
  name.clear();
  address.clear();
  if (mailboxes.empty()) return;
  name = mailboxes.front().name;
  address = mailboxes.front().address;
}

std::string TKXEMLFile::StripQuotes(std::string_view text) {
  text = TrimView(text);
  if (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty()) {
    const char c = text.back();
    if (c != '\t' && c != '\n' && c != '\r' && c != ' ' && c != '"') break;
    text.remove_suffix(1);
  }
  return std::string(text);
}

std::u16string TKXEMLFile::DecodeWords(std::string_view text) const {
  return DecodeHeaderWords(text, OnConvertCodepage, this);
}

}  // namespace kx
