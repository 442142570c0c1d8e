// The people a message names, by role, from the tree's structured properties.
#include <algorithm>
#include <cstring>

#include "kxmsg/mailbox.h"
#include "kxmsg/property.h"
#include "kxmsg/tags_internal.h"

namespace kx {

namespace {

bool EqualsIgnoringAsciiCase(std::u16string_view text, std::u16string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i] >= u'a' && text[i] <= u'z' ? text[i] - (u'a' - u'A') : text[i];
    if (c != upper[i]) return false;
  }
  return true;
}

bool IsBlankOrControl(char16_t c) { return c <= u' '; }

// Texts read from files often carry a terminating zero and stray blanks.
std::u16string Clean(std::u16string text) {
  text.erase(std::min(text.find(u'\0'), text.size()));
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlankOrControl(text[begin])) ++begin;
  while (end > begin && IsBlankOrControl(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The first non-empty text among the properties of `ids` (either string type) at this
// level of `list`, or below it when `recursive`.
std::u16string TextOf(const TMSGProperties& list, std::initializer_list<uint16_t> ids,
                      bool recursive) {
  for (uint16_t id : ids) {
    // 8-bit first, as the accessors have always read them.
    for (uint16_t type : {kTypeString8, kTypeUnicode}) {
      std::u16string text = Clean(list.GetPropertyAsString(TagOf(id, type), false, recursive));
      if (!text.empty()) return text;
    }
  }
  return {};
}

// The recipient type of a recipient container (1 To, 2 Cc, 3 Bcc; the low byte, higher
// bits are flags); To when it names none. In an .msg file the type sits in the
// container's property stream, one level down.
uint32_t RecipientTypeOf(const TMSGProperty& container) {
  const TMSGProperty* type = container.SubProperties().FindProperty(kRecipientTypeTag, false, true);
  if (type == nullptr || type->Value().Kind() != VarKind::kInt) return 1;
  return static_cast<uint32_t>(type->Value().ToInt()) & 0xFF;
}

Mailbox RecipientMailbox(const TMSGProperty& container) {
  const TMSGProperties& recipient = container.SubProperties();
  Mailbox mailbox;
  mailbox.display_name = TextOf(recipient, {kDisplayNameId}, false);
  mailbox.address = TextOf(recipient, {kEmailAddressId}, false);
  mailbox.address_type = TextOf(recipient, {kAddressTypeId}, false);
  // PR_SMTP_ADDRESS, else the address an Exchange server keeps for mail from outside.
  mailbox.smtp_address = TextOf(recipient, {kSmtpAddressId, kOrgEmailAddressId}, false);
  return mailbox;
}

// A stored display list split at ';' into mailboxes that have only a name: the last resort
// of a message that names its people in no other way.
MailboxList NamesOnly(const std::u16string& names) {
  MailboxList result;
  size_t start = 0;
  while (start <= names.size()) {
    const size_t separator = std::min(names.find(u';', start), names.size());
    Mailbox mailbox;
    mailbox.display_name = Clean(names.substr(start, separator - start));
    if (!mailbox.display_name.empty()) result.push_back(std::move(mailbox));
    start = separator + 1;
  }
  return result;
}

MailboxList NamesFromDisplayList(const TMSGProperties& list, AddressRole role) {
  switch (role) {
    case AddressRole::kTo:
      return NamesOnly(list.GetDisplayTo());
    case AddressRole::kCc:
      return NamesOnly(list.GetDisplayCC());
    default:
      return NamesOnly(list.GetDisplayBCC());
  }
}

MailboxList Recipients(const TMSGProperties& list, AddressRole role) {
  const uint32_t wanted = role == AddressRole::kCc ? 2 : role == AddressRole::kBcc ? 3 : 1;
  MailboxList result;
  bool has_table = false;
  for (const auto& item : list) {
    if (item->Category() != mpcRecipient || item->SubProperties().Empty()) continue;
    has_table = true;
    if (RecipientTypeOf(*item) != wanted) continue;
    Mailbox mailbox = RecipientMailbox(*item);
    if (!mailbox.Empty()) result.push_back(std::move(mailbox));
  }
  if (!has_table) return NamesFromDisplayList(list, role);
  return result;
}

// The address of a recipient of that display name: a sender named only by its name (some
// TNEF writers) is often among the recipients.
std::u16string AddressOfRecipientNamed(const TMSGProperties& list, const std::u16string& name) {
  for (const auto& item : list) {
    if (item->Category() != mpcRecipient) continue;
    Mailbox mailbox = RecipientMailbox(*item);
    if (mailbox.display_name == name && !mailbox.MailAddress().empty()) {
      return mailbox.MailAddress();
    }
  }
  return {};
}

// An address of the form local@domain (Exchange writers sometimes store one under the
// address type "EX").
bool LooksLikeSmtp(std::u16string_view address) {
  const size_t at = address.find(u'@');
  return at != std::u16string_view::npos && at > 0 && at + 1 < address.size() &&
         address.front() != u'/' && address.find(u' ') == std::u16string_view::npos;
}

struct PartyIds {
  uint16_t name, address, address_type, smtp_address;
};
constexpr PartyIds kRepresented{kSentRepresentingNameId, kSentRepresentingEmailAddressId,
                                kSentRepresentingAddressTypeId, kSentRepresentingSmtpAddressId};
constexpr PartyIds kSender{kSenderNameId, kSenderEmailAddressId, kSenderAddressTypeId,
                           kSenderSmtpAddressId};

Mailbox PartyMailbox(const TMSGProperties& list, const PartyIds& ids) {
  const bool recursive = !list.IsTopLevel();
  Mailbox mailbox;
  mailbox.display_name = TextOf(list, {ids.name}, recursive);
  mailbox.address = TextOf(list, {ids.address}, recursive);
  mailbox.address_type = TextOf(list, {ids.address_type}, recursive);
  mailbox.smtp_address = TextOf(list, {ids.smtp_address}, false);
  return mailbox;
}

MailboxList Senders(const TMSGProperties& list, AddressRole role) {
  Mailbox represented = PartyMailbox(list, kRepresented);
  Mailbox sender = PartyMailbox(list, kSender);
  // The message is from the represented sender where it names one; the sender sent it
  // (on that one's behalf). A message that names only one of them is from that one.
  const bool from_represented = role == AddressRole::kFrom && !represented.Empty();
  Mailbox chosen = from_represented ? represented : sender;
  // Two sets that name no two different people (one names no one by name, or both the same
  // name) name one person: what one holds of it serves the other.
  if (from_represented && (chosen.display_name.empty() || sender.display_name.empty() ||
                           sender.display_name == chosen.display_name)) {
    if (chosen.display_name.empty()) chosen.display_name = sender.display_name;
    if (chosen.MailAddress().empty()) {
      chosen.address = sender.address;
      chosen.address_type = sender.address_type;
      chosen.smtp_address = sender.smtp_address;
    } else if (chosen.smtp_address.empty() &&
               IsExchangeAddress(chosen.address, chosen.address_type)) {
      chosen.smtp_address = !sender.smtp_address.empty()    ? sender.smtp_address
                            : LooksLikeSmtp(sender.address) ? sender.address
                                                            : std::u16string();
    }
  }
  if (chosen.MailAddress().empty() && !chosen.display_name.empty()) {
    chosen.smtp_address = AddressOfRecipientNamed(list, chosen.display_name);
  }
  if (chosen.Empty()) return {};
  return {std::move(chosen)};
}

MailboxList ReplyRecipients(const TMSGProperties& list) {
  const bool recursive = !list.IsTopLevel();
  if (const TMSGProperty* entries = list.FindProperty(kReplyRecipientEntriesTag, false, recursive);
      entries != nullptr && entries->Value().Kind() == VarKind::kBytes) {
    MailboxList found = ReadOneOffEntryList(entries->Value().Bytes());
    if (!found.empty()) return found;
  }
  // Reply recipients known by name only.
  return NamesOnly(TextOf(list, {PropertyIDOf(kReplyRecipientNamesTag)}, recursive));
}

// --- One-off entry identifiers -------------------------------------------------------------

// The provider UID of one-off entry identifiers: 81 2B 1F A4 BE A3 10 19 9D 6E 00 DD 01 0F 54 02.
constexpr unsigned char kOneOffProvider[16] = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                                               0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};
constexpr uint16_t kOneOffUnicode = 0x8000;

uint32_t ReadUint32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A zero-terminated string at `at` (UTF-16 when `wide`, else 8-bit widened as Latin-1
// would lose nothing of ASCII addresses), advancing `at`; false when it runs off the end.
bool ReadTerminated(std::string_view bytes, size_t& at, bool wide, std::u16string& text) {
  text.clear();
  if (wide) {
    while (at + 1 < bytes.size()) {
      const auto c = static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                           static_cast<unsigned char>(bytes[at + 1]) << 8);
      at += 2;
      if (c == 0) return true;
      text += c;
    }
    return false;
  }
  while (at < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[at++]);
    if (c == 0) return true;
    text += static_cast<char16_t>(c);
  }
  return false;
}

bool ReadOneOff(std::string_view entry, Mailbox& mailbox) {
  // flags (4), provider UID (16), version (2), flags (2), then three strings.
  if (entry.size() < 24 || std::memcmp(entry.data() + 4, kOneOffProvider, 16) != 0) return false;
  const uint16_t flags = static_cast<uint16_t>(static_cast<unsigned char>(entry[22]) |
                                               static_cast<unsigned char>(entry[23]) << 8);
  const bool wide = (flags & kOneOffUnicode) != 0;
  size_t at = 24;
  return ReadTerminated(entry, at, wide, mailbox.display_name) &&
         ReadTerminated(entry, at, wide, mailbox.address_type) &&
         ReadTerminated(entry, at, wide, mailbox.address);
}

void AppendUint32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

void AppendWide(std::string& out, std::u16string_view text) {
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  out.append(2, '\0');
}

}  // namespace

const char* AddressRoleName(AddressRole role) {
  switch (role) {
    case AddressRole::kFrom:
      return "from";
    case AddressRole::kSender:
      return "sender";
    case AddressRole::kTo:
      return "to";
    case AddressRole::kCc:
      return "cc";
    case AddressRole::kBcc:
      return "bcc";
    case AddressRole::kReplyTo:
      return "reply_to";
  }
  return "to";
}

bool IsExchangeAddress(std::u16string_view address, std::u16string_view type) {
  if (EqualsIgnoringAsciiCase(type, u"EX")) return true;
  return address.size() >= 3 && EqualsIgnoringAsciiCase(address.substr(0, 3), u"/O=");
}

std::u16string Mailbox::MailAddress() const {
  if (smtp_address.empty()) return address;
  if (address.empty() || IsExchangeAddress(address, address_type)) return smtp_address;
  return address;
}

std::u16string QuotedDisplayName(std::u16string_view name) {
  // Blanks are quoted too, as mail programs write names ("Alice Example").
  constexpr std::u16string_view kNeedQuotes = u" ()<>[]:;@\\,.\"";
  if (name.find_first_of(kNeedQuotes) == std::u16string_view::npos) return std::u16string(name);
  std::u16string quoted = u"\"";
  for (char16_t c : name) {
    if (c == u'"' || c == u'\\') quoted += u'\\';
    quoted += c;
  }
  return quoted + u"\"";
}

std::u16string Mailbox::DisplayText() const {
  const std::u16string mail = MailAddress();
  if (mail.empty() || mail == display_name) return display_name;
  if (display_name.empty()) return mail;
  return QuotedDisplayName(display_name) + u" <" + mail + u">";
}

std::u16string JoinDisplayTexts(const MailboxList& mailboxes) {
  std::u16string text;
  for (const Mailbox& mailbox : mailboxes) {
    const std::u16string entry = mailbox.DisplayText();
    if (entry.empty()) continue;
    if (!text.empty()) text += u';';
    text += entry;
  }
  return text;
}

MailboxList ReadOneOffEntryList(std::string_view bytes) {
  MailboxList result;
  if (bytes.size() < 8) return result;
  const uint32_t count = ReadUint32(bytes, 0);
  size_t at = 8;
  for (uint32_t i = 0; i < count && at + 4 <= bytes.size(); ++i) {
    const uint32_t size = ReadUint32(bytes, at);
    at += 4;
    if (size > bytes.size() - at) break;
    Mailbox mailbox;
    if (ReadOneOff(bytes.substr(at, size), mailbox) && !mailbox.Empty()) {
      result.push_back(std::move(mailbox));
    }
    // Each entry is padded to a multiple of four bytes.
    at += size;
    at += (4 - size % 4) % 4;
  }
  return result;
}

std::string WriteOneOffEntryList(const MailboxList& mailboxes) {
  std::string entries;
  for (const Mailbox& mailbox : mailboxes) {
    std::string entry(4, '\0');
    entry.append(reinterpret_cast<const char*>(kOneOffProvider), 16);
    entry += '\0';  // version 0
    entry += '\0';
    entry += '\0';  // flags: Unicode strings
    entry += static_cast<char>(kOneOffUnicode >> 8);
    AppendWide(entry, mailbox.display_name);
    AppendWide(entry, mailbox.address_type.empty() ? u"SMTP" : mailbox.address_type);
    AppendWide(entry, mailbox.MailAddress());
    AppendUint32(entries, static_cast<uint32_t>(entry.size()));
    entries += entry;
    entries.append((4 - entry.size() % 4) % 4, '\0');
  }
  std::string out;
  AppendUint32(out, static_cast<uint32_t>(mailboxes.size()));
  AppendUint32(out, static_cast<uint32_t>(entries.size()));
  return out + entries;
}

MailboxList TMSGProperties::GetMailboxes(AddressRole role) const {
  switch (role) {
    case AddressRole::kFrom:
    case AddressRole::kSender:
      return Senders(*this, role);
    case AddressRole::kReplyTo:
      return ReplyRecipients(*this);
    default:
      return Recipients(*this, role);
  }
}

}  // namespace kx
