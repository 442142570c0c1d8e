// The message accessors: the well-known fields of a message read from its property tree,
// recipient formatting, and attachment access. Every accessor searches the tree afresh and
// keeps no state; an absent field gives an empty text, 0 or none, never an error.
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "codepage/KXMsgCP.h"
#include "codepage/wide_strings.h"
#include "kxmsg/output_format.h"
#include "kxmsg/property.h"
#include "kxmsg/tags_internal.h"
#include "platform/stream.h"

namespace kx {

namespace {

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
  return FirstNonEmpty(*this, {TagOf(kSubjectId, kTypeUnicode), kSubjectTag, kConversationTopicTag},
                       !IsTopLevel());
}

std::u16string TMSGProperties::GetBody() const {
  return FirstNonEmpty(*this, {kBodyWTag, kBodyTag}, !IsTopLevel());
}

std::u16string TMSGProperties::GetHTMLBody() const {
  return GetPropertyAsString(IdKey(kBodyHtmlId), true, !IsTopLevel());
}

// The RTF as stored: "&#" in RTF is text (encapsulated HTML keeps its entities there), so
// nothing is decoded.
std::u16string TMSGProperties::GetRTFBody() const {
  return GetPropertyAsString(IdKey(kCompressedRtfId), true, !IsTopLevel());
}

std::u16string TMSGProperties::GetMessageID() const {
  return GetPropertyAsString(IdKey(kInternetMessageIdId), true, !IsTopLevel());
}

std::u16string TMSGProperties::GetSenderAddress() const {
  // The address of the one who sent the message, else of the one it is from (a message
  // sent on behalf of another names both). For Exchange
  // users the stored address is the server's X.500 name, which no other mail program can
  // write to; the SMTP address of the same party, where the message holds one, is the
  // address people read.
  const MailboxList sender = GetMailboxes(AddressRole::kSender);
  if (!sender.empty() && !sender.front().address.empty()) return sender.front().MailAddress();
  const MailboxList from = GetMailboxes(AddressRole::kFrom);
  if (!from.empty() && !from.front().MailAddress().empty()) return from.front().MailAddress();
  // A message that names the sender only by an SMTP address (some Exchange transports
  // write nothing else) still has a sender's address.
  if (!sender.empty()) return sender.front().MailAddress();
  return {};
}

std::u16string TMSGProperties::GetSenderName() const {
  // Whom the message is from, by name and address ("Name <address>", the name quoted where
  // mail needs it); the name alone when no address is known.
  const MailboxList from = GetMailboxes(AddressRole::kFrom);
  if (from.empty()) return {};
  const Mailbox& person = from.front();
  const std::u16string address = person.MailAddress();
  if (address.empty()) return person.display_name;
  if (person.display_name.empty()) return address;
  return QuotedDisplayName(person.display_name) + u" <" + address + u">";
}

std::string TMSGProperties::GetCharset() const {
  // A message that names no code page has no charset ("windows-0" is none).
  const int32_t code_page = GetCodePage();
  return code_page > 0 ? CodePageToCharset(code_page) : std::string();
}

// --- Numeric fields ----------------------------------------------------------------------

// Fixed-size properties of an .msg message sit one level below its list, in the message's
// property-stream container. The numeric fields are the message's own: its attachments and
// embedded messages carry dates, priorities and code pages of their own (a file's
// modification time, a forwarded message's importance) that are not this message's.

namespace {

// The property-stream container of the message `list` is: the item holding its fixed-size
// properties (the root's for the message, an embedded message's own below its object).
const TMSGProperties* OwnPropertyStream(const TMSGProperties& list) {
  for (const auto& item : list) {
    if (dynamic_cast<const TMSGPropertyTopLevel*>(item.get()) != nullptr ||
        dynamic_cast<const TMSGPropertyEmbeddedMessage*>(item.get()) != nullptr) {
      return &item->SubProperties();
    }
  }
  return nullptr;
}

// The node of `tag` among the message's own properties: its list, then its property-stream
// container.
const TMSGProperty* FindOwn(const TMSGProperties& list, uint32_t tag) {
  if (const TMSGProperty* node = list.FindProperty(tag, false, false)) return node;
  const TMSGProperties* stream = OwnPropertyStream(list);
  return stream != nullptr ? stream->FindProperty(tag, false, false) : nullptr;
}

}  // namespace

TDateTime TMSGProperties::GetMessageDate() const {
  static constexpr uint32_t kDateTags[] = {kClientSubmitTimeTag,    kOriginalSubmitTimeTag,
                                           kMessageDeliveryTimeTag, kOriginalDeliveryTimeTag,
                                           kProviderSubmitTimeTag,  kLastModificationTimeTag,
                                           kCreationTimeTag,        kDeferredDeliveryTimeTag};
  for (uint32_t tag : kDateTags) {
    if (const TMSGProperty* node = FindOwn(*this, tag)) return node->Value().ToDouble();
  }
  return 0;
}

int TMSGProperties::GetPriority() const {
  // 0 lowest, 1 low, 2 normal, 3 high, 4 highest. The priority (-1 non-urgent, 0 normal,
  // 1 urgent; an .eml X-Priority gives -2..2) wins where the message has one; else the
  // importance (0 low, 1 normal, 2 high). The value is kept to 8 bits, as the field is a byte.
  if (const TMSGProperty* priority = FindOwn(*this, kPriorityTag)) {
    return static_cast<int>((static_cast<uint32_t>(priority->Value().ToInt()) + 2u) % 256u);
  }
  if (const TMSGProperty* importance = FindOwn(*this, kImportanceTag)) {
    return static_cast<int>((static_cast<uint32_t>(importance->Value().ToInt()) + 1u) % 256u);
  }
  return 2;
}

int32_t TMSGProperties::GetCodePage() const {
  // An embedded message without a code page of its own is read in the one of the message
  // that carries it (its parent's, else that one's parent's, up to the root).
  for (const TMSGProperties* list = this; list != nullptr;) {
    const TMSGProperty* node = FindOwn(*list, kMessageCodePageTag);
    if (node == nullptr) node = FindOwn(*list, kInternetCodePageTag);
    if (node != nullptr) return CodePageValue(node->Value());
    const TMSGProperty* parent = list->ParentProperty();
    list = parent != nullptr ? parent->Collection() : nullptr;
  }
  return 0;
}

// --- Recipient lists ---------------------------------------------------------------------

namespace {

// Which recipient containers may expand the entries of a list: those of the list's own
// recipient type (To, CC, BCC). A container that names no type serves every list.
enum RecipientKind : uint32_t {
  kAnyRecipient = 0,
  kToRecipient = 1,
  kCcRecipient = 2,
  kBccRecipient = 3
};

// The display name of a recipient container and the address it expands that name with:
// the first non-empty of the SMTP address, the organization address and the e-mail address.
struct RecipientAddress {
  std::u16string display_name;
  std::u16string address;
};

RecipientAddress AddressOf(const TMSGProperty& container) {
  const TMSGProperties& recipient = container.SubProperties();
  RecipientAddress result;
  result.display_name = recipient.GetPropertyAsString(IdKey(kDisplayNameId), true, false);
  for (uint16_t id : {kSmtpAddressId, kOrgEmailAddressId, kEmailAddressId}) {
    result.address = recipient.GetPropertyAsString(IdKey(id), true, false);
    if (!result.address.empty()) break;
  }
  return result;
}

bool ServesKind(const TMSGProperty& container, RecipientKind kind) {
  if (kind == kAnyRecipient) return true;
  // In an .msg file the type sits in the container's property stream, one level down.
  const TMSGProperty* type = container.SubProperties().FindProperty(kRecipientTypeTag, false, true);
  if (type == nullptr || type->Value().Kind() != VarKind::kInt) return true;
  // The low byte is the type; higher bits are flags (submitted, resent).
  return (static_cast<uint32_t>(type->Value().ToInt()) & 0xFF) == kind;
}

// `text` expanded with `address`: the quoted text, a blank and the address in angle
// brackets; unchanged when the address adds nothing.
std::u16string Expand(const std::u16string& text, const std::u16string& address) {
  if (address.empty() || address == text) return text;
  return TMSGProperties::QuoteDisplayName(text) + u" <" + address + u">";
}

// Splits a display list at every ';' into entries trimmed of blanks; a ';' at the very end
// starts no entry.
void SplitEntries(const std::u16string& text, TWideStrings& entries) {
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
}

// Expands every entry of a display list with the address of its recipient container.
// Each entry is expanded once at most, by one container: when several entries share a
// display name (two people of one name, or the same one listed twice), they take the
// containers of that name in order, one each, so each gets its own address. A container
// without an address has nothing to give and takes no turn (the EML reader leaves such
// containers for empty list entries, beside the nameless ones that do carry an address).
std::u16string FormatRecipients(const TMSGProperties& list, const std::u16string& text,
                                RecipientKind kind) {
  if (text.empty()) return {};
  TWideStrings entries;
  SplitEntries(text, entries);

  // The recipient containers are read once for all entries, grouped by display name in
  // index order; a long list against many recipients stays linear.
  struct Candidates {
    std::vector<std::u16string> addresses;
    size_t next = 0;
  };
  std::unordered_map<std::u16string, Candidates> by_name;
  for (const auto& item : list) {
    if (item->Category() != mpcRecipient || !ServesKind(*item, kind)) continue;
    RecipientAddress recipient = AddressOf(*item);
    if (recipient.address.empty()) continue;
    by_name[std::move(recipient.display_name)].addresses.push_back(std::move(recipient.address));
  }

  std::u16string result;
  for (int i = 0; i < entries.Count(); ++i) {
    std::u16string formatted = entries.Get(i);
    if (auto found = by_name.find(formatted); found != by_name.end()) {
      Candidates& candidates = found->second;
      if (candidates.next < candidates.addresses.size()) {
        formatted = Expand(formatted, candidates.addresses[candidates.next++]);
      }
    }
    if (formatted.empty()) continue;
    if (!result.empty()) result += u';';
    result += formatted;
  }
  return result;
}

// The display list of a message that stores none (TNEF streams and some .msg files carry
// only the recipient table): the names of the recipients of that kind, in table order, each
// by its address when it has no name. A recipient that names no type is a To recipient.
std::u16string DisplayListFromRecipients(const TMSGProperties& list, RecipientKind kind) {
  std::u16string names;
  for (const auto& item : list) {
    if (item->Category() != mpcRecipient || item->SubProperties().Empty()) continue;
    const TMSGProperty* type = item->SubProperties().FindProperty(kRecipientTypeTag, false, true);
    const uint32_t own_kind = type != nullptr && type->Value().Kind() == VarKind::kInt
                                  ? static_cast<uint32_t>(type->Value().ToInt()) & 0xFF
                                  : kToRecipient;
    if (own_kind != kind) continue;
    RecipientAddress recipient = AddressOf(*item);
    DeleteFirstNul(recipient.display_name);
    DeleteFirstNul(recipient.address);
    std::u16string name = TrimBlanks(recipient.display_name);
    if (name.empty()) name = TrimBlanks(recipient.address);
    if (name.empty()) continue;
    if (!names.empty()) names += u"; ";
    names += name;
  }
  return names;
}

// The stored display list of that kind, else the one the recipient table gives.
std::u16string DisplayList(const TMSGProperties& list, std::initializer_list<uint32_t> tags,
                           RecipientKind kind) {
  std::u16string names = FirstNonEmpty(list, tags, !list.IsTopLevel());
  DeleteFirstNul(names);
  if (TrimBlanks(names).empty()) names = DisplayListFromRecipients(list, kind);
  return names;
}

}  // namespace

std::u16string TMSGProperties::GetDisplayTo() const {
  return DisplayList(
      *this,
      {TagOf(kDisplayToId, kTypeString8), TagOf(kDisplayToId, kTypeUnicode),
       kReceivedRepresentingNameTag, TagOf(kReceivedRepresentingNameId, kTypeUnicode)},
      kToRecipient);
}

std::u16string TMSGProperties::GetDisplayCC() const {
  return DisplayList(*this,
                     {kOriginalDisplayCcTag, TagOf(kOriginalDisplayCcId, kTypeUnicode),
                      kDisplayCcTag, TagOf(kDisplayCcId, kTypeUnicode)},
                     kCcRecipient);
}

std::u16string TMSGProperties::GetDisplayBCC() const {
  return DisplayList(*this,
                     {kOriginalDisplayBccTag, TagOf(kOriginalDisplayBccId, kTypeUnicode),
                      kDisplayBccTag, TagOf(kDisplayBccId, kTypeUnicode)},
                     kBccRecipient);
}

std::u16string TMSGProperties::GetRecipientName() const {
  return JoinDisplayTexts(GetMailboxes(AddressRole::kTo));
}

std::u16string TMSGProperties::GetCC() const {
  return JoinDisplayTexts(GetMailboxes(AddressRole::kCc));
}

std::u16string TMSGProperties::GetBCC() const {
  return JoinDisplayTexts(GetMailboxes(AddressRole::kBcc));
}

std::u16string TMSGProperties::FormatRecipientList(const std::u16string& text) const {
  return FormatRecipients(*this, text, kAnyRecipient);
}

std::u16string TMSGProperties::FormatRecipient(const std::u16string& text) const {
  // One entry on its own: the first container of that name with an address expands it.
  for (const auto& item : items_) {
    if (item->Category() != mpcRecipient) continue;
    RecipientAddress recipient = AddressOf(*item);
    if (recipient.display_name == text && !recipient.address.empty()) {
      return Expand(text, recipient.address);
    }
  }
  return text;
}

std::u16string TMSGProperties::QuoteDisplayName(const std::u16string& name) {
  return QuotedDisplayName(name);
}

// --- Attachments -------------------------------------------------------------------------

namespace {

// The data of an attachment container: its first data property (ATTACH_DATA_BIN or _OBJ),
// except that an object wins over rendered bytes. A TNEF attachment carries both: the bytes of
// attAttachData (for an embedded message only a stub saying that it is one) and, in its
// property block, the object itself. A container that is itself a data property (TNEF
// data met before any attachment began) is its own data. nullptr: no data.
const TMSGProperty* AttachmentData(const TMSGProperty& container) {
  const TMSGProperty* first = container.PropertyID() == kAttachDataId ? &container : nullptr;
  for (const auto& sub : container.SubProperties()) {
    if (sub->PropertyID() != kAttachDataId) continue;
    if (sub->TagID() == kAttachDataObjectTag) return sub.get();
    if (first == nullptr) first = sub.get();
  }
  return first;
}

// The attachment container numbered `index` among the items of `list` that hold data, in
// index order (nullptr when there is none); `count` receives how many were met. Each
// container counts once, however many data properties it holds.
TMSGProperty* WalkAttachments(const TMSGProperties& list, int index, int& count) {
  count = 0;
  for (const auto& item : list) {
    if (item->Category() != mpcAttachment || AttachmentData(*item) == nullptr) continue;
    if (count++ == index) return item.get();
  }
  return nullptr;
}

}  // namespace

int TMSGProperties::GetAttachmentCount() const {
  int count = 0;
  WalkAttachments(*this, -1, count);
  return count;
}

TMSGProperty* TMSGProperties::GetAttachment(int index) const {
  if (index < 0) return nullptr;
  int count = 0;
  return WalkAttachments(*this, index, count);
}

void TMSGProperties::SaveAttachmentToStream(int index, TStream& stream) const {
  const TMSGProperty* container = GetAttachment(index);
  if (container == nullptr) return;
  const TMSGProperty* data = AttachmentData(*container);
  if (data == nullptr) return;
  // An embedded message has no bytes of its own: its data is a tree. It is saved as the
  // .msg file that holds that tree, so that whoever saves it gets a message that opens
  // and not an empty file.
  if (data->TagID() == kAttachDataObjectTag && !data->SubProperties().Empty() &&
      container->AttachmentKind() == akEmbeddedMessage) {
    Write(data->SubProperties(), OutputFormat::kMsg, stream);
    return;
  }
  if (data->ValueSize() <= 0) return;
  // An 8-bit value is written as it stands; a UTF-16 one goes through the ANSI code page.
  // Never more than the value holds, whatever size was recorded for it.
  // A byte string is written from where it is held: attachments can be large.
  std::string narrowed;
  const std::string* bytes = &data->Value().Bytes();
  if (data->Value().Kind() != VarKind::kBytes) {
    narrowed = data->Value().ToAnsi();
    bytes = &narrowed;
  }
  const size_t length = std::min(bytes->size(), static_cast<size_t>(data->ValueSize()));
  if (length > 0) stream.Write(bytes->data(), length);
}

void TMSGProperties::SaveAttachmentToFile(int index, const std::string& file_name) const {
  // The file is created first, so it exists (empty) even when there is nothing to write.
  // When writing fails the exception goes to the caller, who decides what becomes of the
  // file: the name may be anything (a device, a link), so it is not removed here.
  TFileStream file(file_name, FileMode::kCreate);
  SaveAttachmentToStream(index, file);
}

// --- Attachment container naming ---------------------------------------------------------

std::string TMSGProperty::GetAttachmentFileName(int index) const {
  const TMSGProperties& sub = SubProperties();
  std::string name = AnsiTextOf(sub, kAttachLongFileNameId);
  if (!BlankAfterTrim(name)) return name;
  name = AnsiTextOf(sub, kAttachFileNameId);  // the short (8.3) one
  if (!BlankAfterTrim(name)) return name;
  return "Attachment " + std::to_string(static_cast<long long>(index) + 1);
}

std::string TMSGProperty::GetAttachmentDisplayName(int index) const {
  std::string name = AnsiTextOf(SubProperties(), kDisplayNameId);
  if (!name.empty()) return name;
  return GetAttachmentFileName(index);
}

}  // namespace kx
