// Address lists read as RFC 5322 lists.
#include "kxmsg/eml_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

// The mailboxes as "name|address" lines.
std::string Show(const std::vector<TMailbox>& mailboxes) {
  std::string text;
  for (const TMailbox& mailbox : mailboxes) text += mailbox.name + "|" + mailbox.address + "\n";
  return text;
}

struct ListCase {
  const char* name;
  std::string text;
  std::string mailboxes;
};

class AddressList : public ::testing::TestWithParam<ListCase> {};

TEST_P(AddressList, GivesEveryMailbox) {
  EXPECT_EQ(Show(ParseAddressList(GetParam().text)), GetParam().mailboxes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressList,
    ::testing::Values(
        ListCase{"bare_address", "j@x.org", "|j@x.org\n"},
        ListCase{"angle_address_alone", "<j@x.org>", "|j@x.org\n"},
        ListCase{"name_and_address", "John Doe <j@x.org>", "John Doe|j@x.org\n"},
        ListCase{"several", "A <a@x>, b@y,<c@z>", "A|a@x\n|b@y\n|c@z\n"},
        // Quoted names keep their commas, semicolons and angle brackets.
        ListCase{"quoted_name_with_comma", "\"Doe, John\" <j@x.org>, k@x.org",
                 "Doe, John|j@x.org\n|k@x.org\n"},
        ListCase{"quoted_name_with_specials", "\"a;b <c> d:e\" <j@x>", "a;b <c> d:e|j@x\n"},
        ListCase{"quoted_pairs", "\"John \\\"JJ\\\" \\\\ Doe\" <j@x>", "John \"JJ\" \\ Doe|j@x\n"},
        ListCase{"quoted_and_atoms", "Dr. \"John\" Doe <j@x>", "Dr. John Doe|j@x\n"},
        ListCase{"blanks_collapse_between_words", "John \t  Doe  <j@x>", "John Doe|j@x\n"},
        // Comments: dropped from names and addresses; one names a mailbox without a name.
        ListCase{"comment_as_name", "j@x.org (John Doe)", "John Doe|j@x.org\n"},
        ListCase{"comment_after_name", "John (the boss) Doe <j@x> (work)", "John Doe|j@x\n"},
        ListCase{"nested_comment", "j@x (a (b\\) c) d)", "a (b) c) d|j@x\n"},
        ListCase{"comment_in_angle", "<j(c)@x>", "|j@x\n"},
        // Groups give their members; an empty group gives nothing.
        ListCase{"empty_group", "undisclosed-recipients:;", ""},
        ListCase{"group", "team: a@x, B <b@y>; c@z", "|a@x\nB|b@y\n|c@z\n"},
        ListCase{"group_without_end", "team: a@x", "|a@x\n"},
        // Encoded words are left for the caller, and a comma inside one does not split.
        ListCase{"encoded_name", "=?utf-8?Q?J=C3=B6rg?= <j@x>", "=?utf-8?Q?J=C3=B6rg?=|j@x\n"},
        ListCase{"encoded_name_with_comma", "=?utf-8?Q?Doe,_John?= <j@x>, k@y",
                 "=?utf-8?Q?Doe,_John?=|j@x\n|k@y\n"},
        ListCase{"encoded_words_keep_their_blank", "=?a?Q?x?= =?a?Q?y?= <j@x>",
                 "=?a?Q?x?= =?a?Q?y?=|j@x\n"},
        // Obsolete forms: routes, empty elements, blanks around dots and "@".
        ListCase{"route", "Mary <@machine.tld:mary@example.net>", "Mary|mary@example.net\n"},
        ListCase{"route_list", "<@a,@b:j@x>", "|j@x\n"},
        ListCase{"empty_elements", ", ,a@x,,", "|a@x\n"},
        ListCase{"folded_address", "jdoe@test   . example, x", "|jdoe@test.example\nx|\n"},
        ListCase{"blanks_around_at", "john . doe @ x.org", "|john.doe@x.org\n"},
        ListCase{"blanks_in_angle", "< j @ x . org >", "|j@x.org\n"},
        ListCase{"quoted_local_part", "\"j d\"@x.org", "|\"j d\"@x.org\n"},
        // Slips real mail carries.
        ListCase{"semicolons", "a@x; B <b@y>", "|a@x\nB|b@y\n"},
        ListCase{"name_without_angle", "John Doe j@x.org", "John Doe|j@x.org\n"},
        ListCase{"words_without_address", "Janette Elbertson", "Janette Elbertson|\n"},
        ListCase{"angle_text_without_at", "<Saved by Mozilla 5.0 (Windows; en-US)>",
                 "|Saved by Mozilla 5.0\n"},
        ListCase{"empty_angle", "Nobody <>", "Nobody|\n"},
        ListCase{"unclosed_quote", "\"Doe, John <j@x>", "Doe, John <j@x>|\n"},
        ListCase{"unclosed_angle", "John <j@x", "John|j@x\n"},
        ListCase{"unclosed_comment", "j@x (John", "John|j@x\n"},
        ListCase{"raw_utf8_name", "J\xC3\xB6rg <j@x>", "J\xC3\xB6rg|j@x\n"},
        ListCase{"empty", "", ""}, ListCase{"blanks_only", " \t ", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AddressListScale, LongListsAndBrokenWordsStayLinear) {
  std::string list;
  for (int i = 0; i < 100000; ++i) list += "=?a?Q?N" + std::to_string(i) + " <a@x>, ";
  EXPECT_EQ(ParseAddressList(list).size(), 100000u);
  // Nothing but openers of encoded words that never close.
  EXPECT_EQ(ParseAddressList(std::string(400000, '=') + std::string(400000, '?')).size(), 1u);
}

}  // namespace
}  // namespace kx
