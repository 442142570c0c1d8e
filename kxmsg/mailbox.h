// People as data: one Mailbox per person a message names, and the lists by role (From,
// Sender, To, Cc, Bcc, Reply-To) read from the tree's structured properties: the recipient
// table, the sender and represented-sender properties, the reply recipients' entry list.
// Display strings ("Ann; Bob") are read only where a message holds nothing else, and are
// never parsed for addresses: a display name may hold ';' and ','.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kx {

enum class AddressRole { kFrom, kSender, kTo, kCc, kBcc, kReplyTo };

// "from", "sender", "to", "cc", "bcc", "reply_to".
const char* AddressRoleName(AddressRole role);
inline constexpr AddressRole kAddressRoles[] = {AddressRole::kFrom, AddressRole::kSender,
                                                AddressRole::kTo,   AddressRole::kCc,
                                                AddressRole::kBcc,  AddressRole::kReplyTo};

struct Mailbox {
  std::u16string display_name;
  // The address as the message stores it, of type `address_type` ("SMTP", "EX", ...).
  std::u16string address;
  std::u16string address_type;
  // The SMTP address of the same person where the message names one (an Exchange user's).
  std::u16string smtp_address;

  // The address mail programs write to: the stored address, or the SMTP address where the
  // stored one is an Exchange address (the server's X.500 name) or missing.
  std::u16string MailAddress() const;
  // "Name <address>" with the name quoted where RFC 5322 needs it; the name alone or the
  // address alone when only one is known, or when they are the same.
  std::u16string DisplayText() const;
  bool Empty() const { return display_name.empty() && MailAddress().empty(); }
  bool operator==(const Mailbox&) const = default;
};

using MailboxList = std::vector<Mailbox>;

// True for an Exchange address: type "EX", or an X.500 name ("/O=Organisation/OU=...").
bool IsExchangeAddress(std::u16string_view address, std::u16string_view type);

// A display name as a phrase of an address header: as it is when it holds only letters,
// digits and blanks that need no quoting; else in double quotes, with '"' and '\' escaped.
std::u16string QuotedDisplayName(std::u16string_view name);

// The mailboxes' DisplayText joined by ';', the library's list separator.
std::u16string JoinDisplayTexts(const MailboxList& mailboxes);

// Decodes a FLATENTRYLIST of one-off entry identifiers (PR_REPLY_RECIPIENT_ENTRIES) into
// mailboxes; entries of other kinds, and a damaged list, give what could be read.
MailboxList ReadOneOffEntryList(std::string_view bytes);
// The FLATENTRYLIST of one-off entry identifiers (UTF-16) for the mailboxes.
std::string WriteOneOffEntryList(const MailboxList& mailboxes);

}  // namespace kx
