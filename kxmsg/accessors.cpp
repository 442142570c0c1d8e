// The message accessors: the well-known fields of a message read from its property tree,
// recipient formatting, and attachment access. Every accessor searches the tree afresh and
// keeps no state; an absent field gives an empty text, 0 or none, never an error.
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "codepage/KXMsgCP.h"
#include "codepage/codecs.h"
#include "codepage/wide_strings.h"
#include "kxmsg/property.h"
#include "platform/stream.h"

namespace kx {

namespace {

// Tags by which a field is looked up by identifier: the type half is ignored.
constexpr uint32_t IdKey(uint16_t property_id) { return static_cast<uint32_t>(property_id) << 16; }

// The first non-empty value text among `tags` (exact tags). A property present with an
// empty value counts as absent, so the next candidate gets its turn.
std::u16string FirstNonEmpty(const TMSGProperties& list, std::initializer_list<uint32_t> tags,
                             bool recursive) {
  for (uint32_t tag : tags) {
    std::u16string text = list.GetPropertyAsString(tag, false, recursive);
    if (!text.empty()) return text;
  }
  return {};
}

// Display texts read from files often carry a terminating zero; only the first one goes.
void DeleteFirstNul(std::u16string& text) {
  size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.erase(nul, 1);
}

bool IsBlankOrControl(char16_t c) { return c <= u' '; }

std::u16string TrimBlanks(const std::u16string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlankOrControl(text[begin])) ++begin;
  while (end > begin && IsBlankOrControl(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// True when nothing but characters up to U+0020 remains after trimming. Every ANSI code
// page keeps those characters at the same byte values.
bool BlankAfterTrim(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

// The library's 8-bit text of a property found at this level of `list`: its value text
// (read in the message's own code page, ended at its terminating zero) narrowed to the
// library's 8-bit text encoding, so that no character of a name is lost.
std::string AnsiTextOf(const TMSGProperties& list, uint16_t property_id) {
  const TMSGProperty* node = list.FindProperty(IdKey(property_id), true, false);
  return node != nullptr ? NarrowAnsi(node->GetValueText()) : std::string();
}

// The list that is the root of the tree `list` belongs to.
const TMSGProperties& RootListOf(const TMSGProperties& list) {
  const TMSGProperties* current = &list;
  while (current->ParentProperty() != nullptr &&
         current->ParentProperty()->Collection() != nullptr) {
    current = current->ParentProperty()->Collection();
  }
  return *current;
}

// The code page value of a found property: numbers become a 32-bit integer, every other
// kind of value gives 0.
int32_t CodePageValue(const Variant& value) {
  switch (value.Kind()) {
    case VarKind::kInt:
    case VarKind::kDouble:
    case VarKind::kCurrency:
      return value.ToInt();
    default:
      return 0;
  }
}

}  // namespace

// --- Text fields -------------------------------------------------------------------------

std::u16string TMSGProperties::GetSubject() const {
  return FirstNonEmpty(*this, {0x0037001F, 0x0037001E, 0x0070001E}, !IsTopLevel());
}

std::u16string TMSGProperties::GetBody() const {
  return FirstNonEmpty(*this, {0x1000001F, 0x1000001E}, !IsTopLevel());
}

std::u16string TMSGProperties::GetHTMLBody() const {
  return GetPropertyAsString(IdKey(0x1013), true, !IsTopLevel());
}

std::u16string TMSGProperties::GetRTFBody() const {
  std::u16string text = GetPropertyAsString(IdKey(0x1009), true, !IsTopLevel());
  if (text.find(u"&#") != std::u16string::npos) DecodeHtmlEntities(text);
  return text;
}

std::u16string TMSGProperties::GetMessageID() const {
  return GetPropertyAsString(IdKey(0x1035), true, !IsTopLevel());
}

std::u16string TMSGProperties::GetSenderAddress() const {
  return FirstNonEmpty(*this, {0x0C1F001E, 0x0C1F001F, 0x0065001E, 0x0065001F}, !IsTopLevel());
}

std::u16string TMSGProperties::GetSenderName() const {
  std::u16string name = FirstNonEmpty(*this, {0x0042001E, 0x0042001F}, !IsTopLevel());
  DeleteFirstNul(name);

  std::u16string address = GetPropertyAsString(IdKey(0x5D01), true, false);
  if (address.empty()) address = GetPropertyAsString(IdKey(0x5D02), true, false);
  if (address.empty()) address = GetSenderAddress();

  if (address.empty()) return FormatRecipientList(name);
  if (!name.empty()) return QuoteDisplayName(name) + u" <" + address + u">";
  return address;
}

std::u16string TMSGProperties::GetRecipientName() const {
  std::u16string names =
      FirstNonEmpty(*this, {0x0E04001E, 0x0E04001F, 0x0044001E, 0x0044001F}, !IsTopLevel());
  DeleteFirstNul(names);
  return FormatRecipientList(names);
}

std::u16string TMSGProperties::GetCC() const {
  return FormatRecipientList(
      FirstNonEmpty(*this, {0x0073001E, 0x0073001F, 0x0E03001E, 0x0E03001F}, !IsTopLevel()));
}

std::u16string TMSGProperties::GetBCC() const {
  return FormatRecipientList(
      FirstNonEmpty(*this, {0x0072001E, 0x0072001F, 0x0E02001E, 0x0E02001F}, !IsTopLevel()));
}

std::string TMSGProperties::GetCharset() const { return CodePageToCharset(GetCodePage()); }

// --- Numeric fields ----------------------------------------------------------------------

// Fixed-size properties of an .msg message sit one level below its list, so the date,
// priority and code page are searched recursively.

TDateTime TMSGProperties::GetMessageDate() const {
  static constexpr uint32_t kDateTags[] = {0x00390040, 0x004E0040, 0x0E060040, 0x00550040,
                                           0x00480040, 0x30080040, 0x30070040, 0x000F0040};
  for (uint32_t tag : kDateTags) {
    if (const TMSGProperty* node = FindProperty(tag, false, true)) return node->Value().ToDouble();
  }
  return 0;
}

int TMSGProperties::GetPriority() const {
  // Priority (-1, 0, 1) and importance (0, 1, 2) both map onto 1..4 by adding 2; the sum is
  // kept to 8 bits, as the field is a byte.
  const TMSGProperty* node = FindProperty(0x00260003, false, true);
  if (node == nullptr) node = FindProperty(0x00170003, false, true);
  if (node == nullptr) return 2;
  const uint32_t sum = static_cast<uint32_t>(node->Value().ToInt()) + 2u;
  return static_cast<int>(sum % 256u);
}

int32_t TMSGProperties::GetCodePage() const {
  const TMSGProperty* node = FindProperty(0x3FFD0003, false, true);
  if (node == nullptr) node = FindProperty(0x3FDE0003, false, true);
  if (node != nullptr) return CodePageValue(node->Value());
  // An embedded message without a code page of its own is read in its container's.
  const TMSGProperties& root = RootListOf(*this);
  if (&root == this) return 0;
  return root.GetCodePage();
}

// --- Recipient lists ---------------------------------------------------------------------

namespace {

// The display name of a recipient container and the address it expands that name with:
// the first non-empty of the SMTP address, 0x403E and the e-mail address.
struct RecipientAddress {
  std::u16string display_name;
  std::u16string address;
};

RecipientAddress AddressOf(const TMSGProperty& container) {
  const TMSGProperties& recipient = container.SubProperties();
  RecipientAddress result;
  result.display_name = recipient.GetPropertyAsString(IdKey(0x3001), true, false);
  for (uint16_t id : {uint16_t{0x39FE}, uint16_t{0x403E}, uint16_t{0x3003}}) {
    result.address = recipient.GetPropertyAsString(IdKey(id), true, false);
    if (!result.address.empty()) break;
  }
  return result;
}

// Applies, in order, every address of a recipient whose display name is `text`. Each one
// wraps what is there already: the quoted result, a blank and the address in angle
// brackets. From the second wrap on the result always holds a blank and so is always
// quoted, which lets the text be built in one pass however many recipients share a name.
class NameExpansion {
 public:
  explicit NameExpansion(const std::u16string& text) : text_(text) {}

  void Apply(const std::u16string& address) {
    if (address.empty() || address == text_) return;
    if (wraps_++ == 0) {
      first_ = TMSGProperties::QuoteDisplayName(text_) + u" <" + address + u">";
    } else {
      tail_ += u"\" <";
      tail_ += address;
      tail_ += u'>';
    }
  }

  std::u16string Result() const {
    if (wraps_ == 0) return text_;
    std::u16string result(wraps_ - 1, u'"');
    result += first_;
    result += tail_;
    return result;
  }

 private:
  const std::u16string& text_;
  size_t wraps_ = 0;
  std::u16string first_;
  std::u16string tail_;
};

}  // namespace

std::u16string TMSGProperties::FormatRecipientList(const std::u16string& text) const {
  if (text.empty()) return {};

  TWideStrings entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t separator = text.find(u';', start);
    if (separator == std::u16string::npos) {
      entries.Add(TrimBlanks(text.substr(start)));
      break;
    }
    entries.Add(TrimBlanks(text.substr(start, separator - start)));
    start = separator + 1;
  }

  // The recipient containers are read once for all entries, grouped by display name in
  // index order; a long list against many recipients stays linear.
  std::unordered_map<std::u16string, std::vector<std::u16string>> addresses_by_name;
  for (const auto& item : items_) {
    if (item->Category() != mpcRecipient) continue;
    RecipientAddress recipient = AddressOf(*item);
    if (recipient.address.empty()) continue;
    addresses_by_name[std::move(recipient.display_name)].push_back(std::move(recipient.address));
  }

  std::u16string result;
  for (int i = 0; i < entries.Count(); ++i) {
    const std::u16string entry = entries.Get(i);
    NameExpansion expansion(entry);
    if (auto found = addresses_by_name.find(entry); found != addresses_by_name.end()) {
      for (const std::u16string& address : found->second) expansion.Apply(address);
    }
    std::u16string formatted = expansion.Result();
    if (formatted.empty()) continue;
    if (!result.empty()) result += u';';
    result += formatted;
  }
  return result;
}

std::u16string TMSGProperties::FormatRecipient(const std::u16string& text) const {
  NameExpansion expansion(text);
  for (const auto& item : items_) {
    if (item->Category() != mpcRecipient) continue;
    RecipientAddress recipient = AddressOf(*item);
    if (recipient.display_name == text) expansion.Apply(recipient.address);
  }
  return expansion.Result();
}

std::u16string TMSGProperties::QuoteDisplayName(const std::u16string& name) {
  if (name.find_first_of(u" .,:") == std::u16string::npos) return name;
  return u"\"" + name + u"\"";
}

// --- Attachments -------------------------------------------------------------------------

namespace {

// Walks the attachment data properties of `items` in order, numbering them from 0, and
// returns the container in which number `index` is met (nullptr when there is none). The
// walk stops there; with no such number it runs to the end and `count` receives how many
// data properties there are.
template <class Items>
TMSGProperty* WalkAttachmentData(const Items& items, int index, int& count) {
  TMSGProperty* found = nullptr;
  count = 0;
  auto meet = [&](TMSGProperty* container) {
    if (count == index) found = container;
    ++count;
  };
  for (const auto& item : items) {
    if (found != nullptr) break;  // numbering past the one asked for changes nothing
    if (item->Category() != mpcAttachment) continue;
    if (item->PropertyID() == 0x3701) meet(item.get());
    for (const auto& sub : item->SubProperties()) {
      if (sub->PropertyID() == 0x3701) meet(item.get());
    }
  }
  return found;
}

}  // namespace

int TMSGProperties::GetAttachmentCount() const {
  int count = 0;
  WalkAttachmentData(*this, -1, count);
  return count;
}

TMSGProperty* TMSGProperties::GetAttachment(int index) const {
  if (index < 0) return nullptr;
  int count = 0;
  return WalkAttachmentData(*this, index, count);
}

void TMSGProperties::SaveAttachmentToStream(int index, TStream& stream) const {
  const TMSGProperty* container = GetAttachment(index);
  if (container == nullptr) return;
  const TMSGProperty* data =
      container->SubProperties().FindProperty(IdKey(0x3701), true, !IsTopLevel());
  if (data == nullptr || data->ValueSize() <= 0) return;
  // An 8-bit value is written as it stands; a UTF-16 one goes through the ANSI code page.
  // Never more than the value holds, whatever size was recorded for it.
  const std::string bytes = data->Value().ToAnsi();
  const size_t length = std::min(bytes.size(), static_cast<size_t>(data->ValueSize()));
  if (length > 0) stream.Write(bytes.data(), length);
}

void TMSGProperties::SaveAttachmentToFile(int index, const std::string& file_name) const {
  // The file is created first, so it exists (empty) even when there is nothing to write.
  TFileStream file(file_name, FileMode::kCreate);
  SaveAttachmentToStream(index, file);
}

// --- Attachment container naming ---------------------------------------------------------

std::string TMSGProperty::GetAttachmentFileName(int index) const {
  const TMSGProperties& sub = SubProperties();
  std::string name = AnsiTextOf(sub, 0x3707);  // long file name
  if (!BlankAfterTrim(name)) return name;
  name = AnsiTextOf(sub, 0x3704);  // short (8.3) file name
  if (!BlankAfterTrim(name)) return name;
  return "Attachment " + std::to_string(static_cast<long long>(index) + 1);
}

std::string TMSGProperty::GetAttachmentDisplayName(int index) const {
  std::string name = AnsiTextOf(SubProperties(), 0x3001);
  if (!name.empty()) return name;
  return GetAttachmentFileName(index);
}

}  // namespace kx
