// Address lists of mail headers (From, To, Cc, Bcc) read as RFC 5322 lists, with its
// obsolete syntax and the slips real mail carries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kx {

// One mailbox as written: the display name with quoted strings unquoted and quoted pairs
// resolved, words joined by one blank, encoded words left in place for the caller to
// decode (so that a comma inside one never splits the list); and the address.
struct TMailbox {
  std::string name;
  std::string address;
};

// The mailboxes of an address list, in order:
// - "Name <address>", "<address>", a bare "address" and a bare local name ("eryq");
// - quoted names with commas, quoted pairs, comments (a comment names a mailbox that has
//   no display name: "j@x.org (John Doe)");
// - groups give their members ("team: a@x, b@y;"); an empty group gives none;
// - obsolete routes ("<@relay:j@x.org>") are dropped, blanks and comments inside an
//   address too; empty list elements are skipped;
// - outside a group a semicolon separates mailboxes like a comma, as some programs write.
// Linear in the text; an unclosed quote, comment or angle bracket runs to the end.
std::vector<TMailbox> ParseAddressList(std::string_view text);

}  // namespace kx
