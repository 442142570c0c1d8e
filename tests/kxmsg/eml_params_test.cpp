// Structured MIME header values: the token and the parameters, quoted, unquoted and in the
// extended forms with charsets and numbered sections.
#include "kxmsg/eml_params.h"

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

// One row of the table: a raw header value, the token it must give and one parameter to look up.
// Other parameters in the value go unchecked, such as charset in quoted_then_more, so a rule about
// two parameters needs a row for each.
struct ParamCase {
  const char* name;
  std::string value;
  std::string token;
  std::string parameter;  // looked up by this name
  std::string expected;   // its value; "<none>" when it is not found
  // Compared for every parameter that is found, so a row that leaves it empty also asserts that a
  // plain or quoted parameter reports no charset.
  std::string charset = "";
};

class EmlParams : public ::testing::TestWithParam<ParamCase> {};

// Parses the value once, then checks the token before the parameter, so a row that expects no
// parameter still tests its token.
TEST_P(EmlParams, ReadsTokenAndParameter) {
  const TMimeHeaderValue parsed(GetParam().value);
  EXPECT_EQ(parsed.Token(), GetParam().token);
  const TMimeParameter* found = parsed.Find(GetParam().parameter);
  if (GetParam().expected == "<none>") {
    EXPECT_EQ(found, nullptr);
    return;
  }
  // Stops the test here on null, since the next checks dereference the pointer.
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->value, GetParam().expected);
  // The label is reported beside the value and the bytes are not converted: iso-8859-1''%E9
  // followed by the section t gives the two bytes E9 and 74, with iso-8859-1 as charset.
  EXPECT_EQ(found->charset, GetParam().charset);
}

// Sections are joined by number, not by position: b as 1, a as 0 and c.txt as 2 give abc.txt,
// while 0 and 2 without 1 give just a. The row name becomes part of the test name, so it must be
// unique and hold nothing but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Values, EmlParams,
    ::testing::Values(
        ParamCase{"quoted_then_more", "application/pdf; name=\"a.pdf\"; charset=x",
                  "application/pdf", "name", "a.pdf"},
        ParamCase{"unquoted_ends_at_semicolon", "multipart/mixed; boundary=x;", "multipart/mixed",
                  "boundary", "x"},
        ParamCase{"name_in_any_case", "Text/Plain; CHARSET=UTF-8", "text/plain", "charset",
                  "UTF-8"},
        ParamCase{"blanks_around_equals", "text/plain; charset = \"koi8-r\" ", "text/plain",
                  "charset", "koi8-r"},
        ParamCase{"escaped_quote", "attachment; filename=\"a \\\"b\\\".txt\"", "attachment",
                  "filename", "a \"b\".txt"},
        ParamCase{"semicolon_inside_quotes", "attachment; filename=\"a;b.txt\"; size=3",
                  "attachment", "filename", "a;b.txt"},
        ParamCase{"unclosed_quote_runs_to_the_end", "attachment; filename=\"a.txt", "attachment",
                  "filename", "a.txt"},
        ParamCase{"comment_after_token", "text/plain (plain text); charset=us-ascii", "text/plain",
                  "charset", "us-ascii"},
        ParamCase{"first_of_two_counts", "text/plain; charset=a; charset=b", "text/plain",
                  "charset", "a"},
        ParamCase{"missing", "text/plain; format=flowed", "text/plain", "charset", "<none>"},
        ParamCase{"word_without_equals", "text/plain; junk; charset=x", "text/plain", "charset",
                  "x"},
        ParamCase{"extended", "attachment; filename*=utf-8'en'%C3%A9t%C3%A9.txt", "attachment",
                  "filename", "\xC3\xA9t\xC3\xA9.txt", "utf-8"},
        ParamCase{"extended_wins_over_plain",
                  "attachment; filename=plain.txt; filename*=utf-8''ext.txt", "attachment",
                  "filename", "ext.txt", "utf-8"},
        ParamCase{"sections_in_order",
                  "attachment; filename*1=\"b\"; filename*0=\"a\"; "
                  "filename*2=c.txt",
                  "attachment", "filename", "abc.txt"},
        ParamCase{"extended_sections", "attachment; filename*0*=iso-8859-1''%E9; filename*1=t",
                  "attachment", "filename", "\xE9t", "iso-8859-1"},
        ParamCase{"sections_stop_at_a_gap", "attachment; filename*0=a; filename*2=c", "attachment",
                  "filename", "a"},
        ParamCase{"bad_escape_stays", "attachment; filename*=utf-8''100%", "attachment", "filename",
                  "100%", "utf-8"},
        ParamCase{"empty", "", "", "name", "<none>"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kx
