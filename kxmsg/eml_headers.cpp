// TKXEMLFile: header blocks. A header is recognised by comparing the upper-cased start of
// a logical line with a fixed name; parameters are found by searching the lower-cased
// value for fixed substrings and run to the end of the value.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codepage/KXMsgCP.h"
#include "codepage/codecs.h"
#include "codepage/header_text.h"
#include "kxmsg/eml_address.h"
#include "kxmsg/eml_reader.h"
#include "kxmsg/limits.h"
#include "platform/ansi.h"
#include "platform/exception.h"

namespace kx {

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string LowerAsciiCopy(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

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

// The line equals prefix + boundary + suffix.
bool IsBoundaryForm(std::string_view line, std::string_view boundary, bool dashes_before,
                    bool dashes_after) {
  const size_t extra = (dashes_before ? 2 : 0) + (dashes_after ? 2 : 0);
  if (line.size() != boundary.size() + extra) return false;
  if (dashes_before && !line.starts_with("--")) return false;
  if (dashes_after && !line.ends_with("--")) return false;
  return line.substr(dashes_before ? 2 : 0, boundary.size()) == boundary;
}

constexpr uint32_t kTagTransportHeaders = 0x007D001E;
constexpr uint32_t kTagMessageClass = 0x001A001E;
constexpr uint32_t kTagContentType = 0x003C0102;
constexpr uint32_t kTagMessageCodePage = 0x3FFD0003;
constexpr uint32_t kTagAttachFileName = 0x3704001E;
constexpr uint32_t kTagAttachLongFileName = 0x3707001E;
constexpr uint32_t kTagRecipientRow = 0x0C000000;
constexpr uint32_t kTagDisplayName = 0x3001001E;
constexpr uint32_t kTagEmailAddress = 0x3003001E;
constexpr uint32_t kTagRecipientType = 0x0C150003;
constexpr int32_t kRecipientTo = 1;
constexpr int32_t kRecipientCc = 2;
constexpr int32_t kRecipientBcc = 3;
constexpr uint32_t kTagSenderName = 0x0042001E;
constexpr uint32_t kTagSenderAddress = 0x0065001E;
constexpr uint32_t kTagDisplayTo = 0x0044001E;
constexpr uint32_t kTagReceivedAddresses = 0x0078001E;
constexpr uint32_t kTagDisplayCc = 0x0E03001E;
constexpr uint32_t kTagOriginalDisplayCc = 0x0073001E;
constexpr uint32_t kTagDisplayBcc = 0x0E02001E;
constexpr uint32_t kTagOriginalDisplayBcc = 0x0072001E;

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
    {"FROM:", &TKXEMLFile::HandleAddressList, 0x0042001E},
    {"SUBJECT:", &TKXEMLFile::HandleSubject, 0x0037001E},
    {"ORGANIZATION:", nullptr, 0x8101101E},
    {"TO:", &TKXEMLFile::HandleAddressList, 0x0044001E},
    {"CC:", &TKXEMLFile::HandleAddressList, 0x0E03001E},
    {"BCC:", &TKXEMLFile::HandleAddressList, 0x0E02001E},
    {"DATE:", nullptr, 0x00390040},
    {"X-PRIORITY:", &TKXEMLFile::HandlePriority, 0x00260003},
    {"PRIORITY:", &TKXEMLFile::HandlePriority, 0x00260003},
    {"CONTENT-TYPE:", &TKXEMLFile::HandleContentType, 0},
    {"CONTENT-LOCATION:", &TKXEMLFile::HandleContentLocation, 0},
    {"CONTENT-DESCRIPTION:", nullptr, 0x806F101E},
    {"CONTENT-ID:", nullptr, 0x0008001E},
    {"MESSAGE-ID:", nullptr, 0x1035001E},
    {"THREAD-TOPIC:", nullptr, 0x0070001E},
    {"THREAD-INDEX:", nullptr, 0x00710102},
    {"CONTENT-TRANSFER-ENCODING:", &TKXEMLFile::HandleTransferEncoding, 0},
};

bool TKXEMLFile::IsHeaderBlockEnd(std::string_view line) const {
  return line.empty() || IsBoundaryForm(line, boundary_, false, true) ||
         IsBoundaryForm(line, boundary_, true, true) ||
         IsBoundaryForm(line, boundary_, false, false) ||
         IsBoundaryForm(line, boundary_, true, false);
}

void TKXEMLFile::ReadHeaders(size_t& index, TMSGProperties& list) {
  target_ = &list;
  encoding_.clear();
  charset_.clear();
  // The transport-headers text comes before every other property of the block, but it is
  // known only at the block's end: its node is put in place first and filled (or taken
  // out again) afterwards. The text covers exactly the lines that the block's headers are
  // read from, so a part's text never runs on into the parts after it.
  const int transport_index = list.Count();
  TMSGProperty* transport = list.AddItem();
  transport->SetTagID(kTagTransportHeaders);
  std::string text;
  const size_t count = lines_.size();
  // The boundary in force is read afresh for every line, so a boundary declared by this
  // block applies to the lines after it.
  while (index < count) {
    const std::string_view line = ReadHeaderLine(index);
    if (IsHeaderBlockEnd(line)) break;
    text.append(line);
    text.append("\r\n");
    ApplyHeader(line);
  }
  if (text.empty()) {
    // No header line was read, so nothing was added after the placeholder.
    list.Delete(transport_index);
    return;
  }
  transport->SetValueSize(static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)));
  transport->SetValue(Variant::FromBytes(std::move(text)));
  CountCreated(*transport);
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
  const size_t name_size = row.name.size();
  if (line.size() < name_size) return false;
  for (size_t i = 0; i < name_size; ++i) {
    if (UpperAscii(line[i]) != row.name[i]) return false;
  }
  // The character after the colon is dropped unseen: normally the blank, but a value
  // written straight after the colon loses its first character.
  const std::string_view value =
      line.size() > name_size + 1 ? line.substr(name_size + 1) : std::string_view();
  const int64_t length = static_cast<int64_t>(line.size()) - static_cast<int64_t>(name_size) - 1;
  if (row.handler != nullptr) {
    (this->*row.handler)(value, row.tag, length);
  } else {
    StoreRawHeader(value, row.tag, length);
  }
  return true;
}

void TKXEMLFile::StoreRawHeader(std::string_view value, uint32_t tag, int64_t length) {
  if (PropertyTypeOf(tag) == 0x0040) {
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
  const std::string lower = LowerAsciiCopy(value);
  const size_t name_at = lower.find("name=");
  if ((Contains(lower, "text/plain") || Contains(lower, "text/html") ||
       Contains(lower, "text/rtf") || Contains(lower, "application/smil")) &&
      name_at == std::string::npos) {
    StoreProperty(kTagMessageClass, 8, Variant::FromBytes("IPM.Note"));
  }
  StoreProperty(kTagContentType, length, Variant::FromBytes(std::string(value)));
  if (const size_t at = lower.find("charset="); at != std::string::npos) {
    charset_ = StripQuotes(value.substr(at + 8));
    StoreProperty(kTagMessageCodePage, static_cast<int64_t>(charset_.size()),
                  Variant::FromInt(CharsetToCodePage(charset_)));
  }
  if (name_at != std::string::npos) {
    std::u16string name = DecodeWords(StripQuotes(value.substr(name_at + 5)));
    const int64_t size = static_cast<int64_t>(name.size());
    StoreProperty(kTagAttachFileName, size, Variant::FromText(std::move(name)));
  }
  if (const size_t at = lower.find("boundary="); at != std::string::npos) {
    std::string_view boundary = value.substr(at + 9);
    // Only the boundary is cut at a closing quote followed by a semicolon.
    if (const size_t quote = boundary.find("\";"); quote != std::string_view::npos) {
      boundary = boundary.substr(0, quote + 1);
    }
    // Multiparts nested deeper than the stack allows are read as plain parts: their
    // boundary is not taken up.
    if (boundaries_.size() < static_cast<size_t>(limits::kMaxMimeDepth)) {
      boundary_ = StripQuotes(boundary);
      PushBoundary(boundary_);
    }
  }
}

void TKXEMLFile::HandleContentLocation(std::string_view value, uint32_t, int64_t length) {
  const std::string lower = LowerAsciiCopy(value);
  if (!Contains(lower, "http://") && !Contains(lower, "https://") && !Contains(lower, "file://")) {
    return;
  }
  StoreProperty(kTagAttachLongFileName, length, Variant::FromBytes(std::string(value)));
  const std::string_view name = value.substr(value.rfind('/') + 1);
  StoreProperty(kTagAttachFileName, static_cast<int64_t>(name.size()),
                Variant::FromBytes(std::string(name)));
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
  encoding_.assign(TrimView(value));
  for (char& c : encoding_) c = UpperAscii(c);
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
  if (tag == kTagSenderName) {
    store_text(kTagSenderName, DisplayNameText(DecodeWords(mailboxes.front().name)));
    store_text(kTagSenderAddress, HeaderBytesToText(mailboxes.front().address));
    return;
  }
  const int32_t recipient_type = tag == kTagDisplayCc    ? kRecipientCc
                                 : tag == kTagDisplayBcc ? kRecipientBcc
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
    TMSGProperty* row = StoreProperty(kTagRecipientRow, 13, Variant::FromText(u"recip_version"));
    TMSGProperties& recipient = row->SubProperties();
    recipient.AddProperty(kTagDisplayName, Variant::FromText(std::move(name)));
    if (!address.empty()) {
      recipient.AddProperty(kTagEmailAddress, Variant::FromText(std::move(address)));
    }
    recipient.AddProperty(kTagRecipientType, Variant::FromInt(recipient_type));
  }
  switch (tag) {
    case kTagDisplayTo:
      store_text(tag, names);
      store_text(kTagReceivedAddresses, std::move(addresses));
      break;
    case kTagDisplayCc:
      store_text(tag, names);
      store_text(kTagOriginalDisplayCc, std::move(names));
      break;
    case kTagDisplayBcc:
      store_text(tag, names);
      store_text(kTagOriginalDisplayBcc, std::move(names));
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
