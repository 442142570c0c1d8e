// The EML reader's line table and logical (unfolded) lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kxmsg/eml_reader.h"
#include "kxmsg/eml_reader_internal.h"
#include "tests/support/eml_builder.h"

namespace kx {
namespace {

using test::LoadEml;

// The expected lines are given without their breaks. Text with NUL bytes needs the string
// constructor that takes a length, since a plain literal would end at the first NUL.
struct SplitCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

class EmlLineSplit : public ::testing::TestWithParam<SplitCase> {};

// size() is checked besides ToVector(), so the count and the lines handed out must agree.
TEST_P(EmlLineSplit, CutsAtCrLfAndCrLf) {
  TEmlLines lines;
  lines.Assign(GetParam().text);
  EXPECT_EQ(lines.ToVector(), GetParam().lines);
  EXPECT_EQ(lines.size(), GetParam().lines.size());
}

// CR LF counts as one break, but LF CR as two, so a CR CR LF b has an empty line between a and b.
// Text after the last break forms a line only if there is some: the four bytes CR LF LF CR hold
// three breaks and give three empty lines, not four.
INSTANTIATE_TEST_SUITE_P(
    Breaks, EmlLineSplit,
    ::testing::Values(SplitCase{"crlf", "a\r\nb\r\nc", {"a", "b", "c"}},
                      SplitCase{"lf", "a\nb\nc", {"a", "b", "c"}},
                      SplitCase{"cr", "a\rb\rc", {"a", "b", "c"}},
                      SplitCase{"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
                      SplitCase{"break_at_end_adds_no_line", "a\r\nb\r\n", {"a", "b"}},
                      SplitCase{"empty_lines_kept", "a\n\n\nb", {"a", "", "", "b"}},
                      SplitCase{"lf_cr_gives_empty_line_between", "a\n\rb", {"a", "", "b"}},
                      SplitCase{"cr_cr_lf", "a\r\r\nb", {"a", "", "b"}},
                      SplitCase{"only_breaks", "\r\n\n\r", {"", "", ""}},
                      SplitCase{"empty_file", "", {}}, SplitCase{"no_break", "abc", {"abc"}},
                      SplitCase{"nul_bytes_are_text",
                                std::string("a\0b\nc\0", 6),
                                {std::string("a\0b", 3), std::string("c\0", 2)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only every 64th line's start is kept: lines found from a kept start, from the line read
// last (forwards, backwards, far away) and in one walk must all agree.
TEST(EmlLines, EveryWayOfFindingALineAgrees) {
  const char* const breaks[] = {"\r\n", "\n", "\r", "\n\r"};
  std::string text;
  std::vector<std::string> expected;
  // Line lengths run from 1 to 7, so line starts fall at uneven offsets. Each fourth line ends in
  // LF CR and brings an empty line with it, which makes 300 + 75 = 375 lines, enough for several
  // kept starts.
  for (int i = 0; i < 300; ++i) {
    expected.push_back(std::string(static_cast<size_t>(1 + i % 7), 'a' + i % 26));
    text += expected.back() + breaks[i % 4];
    if (i % 4 == 3) expected.push_back("");  // LF CR is two breaks
  }
  TEmlLines lines;
  lines.Assign(text);
  ASSERT_EQ(lines.ToVector(), expected);
  // The order matters, as a lookup may start from the line read before. 63, 64 and 65 lie around a
  // kept start, 200 to 127 goes back, 127 to 128 steps over another kept start, and 5 to 300 is a
  // far jump.
  for (size_t index : {size_t{0}, size_t{63}, size_t{64}, size_t{65}, size_t{200}, size_t{127},
                       size_t{128}, size_t{5}, size_t{300}, size_t{299}, expected.size() - 1}) {
    EXPECT_EQ(lines[index], expected[index]) << index;
    EXPECT_EQ(lines.Read(index), expected[index]) << index;
  }
  for (size_t index = 0; index < expected.size(); ++index) {
    ASSERT_EQ(lines.Read(index), expected[index]) << index;
  }
}

// Breaks are searched for 16 bytes at a time: breaks on both sides of every block edge (a
// CR LF cut by one, a CR or LF as the last byte of a block or of the file), in texts long
// enough for many kept starts, must give the lines a byte-by-byte split gives.
TEST(EmlLines, BreaksAtBlockEdgesSplitAsAnywhere) {
  // A plain reference splitter that shares no code with TEmlLines. A break at the very end leaves
  // start equal to the size, so the loop stops without adding an empty line.
  const auto split = [](const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = start;
      while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
      lines.push_back(text.substr(start, end - start));
      if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
          text[end + 1] == '\n') {
        ++end;
      }
      start = end + 1;
    }
    return lines;
  };
  std::vector<std::string> texts;
  // These lengths move each break across the block edges at 64, 80, 96, 112 and 128. With 63
  // letters, for example, the CR is byte 63 and its LF byte 64, in the next block. Each break is
  // tried with text after it and as the end of the file.
  for (size_t at = 60; at <= 130; ++at) {
    for (const char* brk : {"\r\n", "\n", "\r", "\n\r", "\r\r"}) {
      texts.push_back(std::string(at, 'x') + brk + "y");
      texts.push_back(std::string(at, 'x') + brk);
    }
  }
  // A constant seed gives the same texts on each run. The unsigned arithmetic wraps by design, and
  // the pick uses bits from 16 up because the low bits of such a generator repeat quickly. About a
  // quarter of the characters are breaks, in texts of 1 to 3784 bytes.
  uint32_t seed = 7;
  for (int round = 0; round < 40; ++round) {
    std::string text;
    const size_t length = 1 + round * 97;
    for (size_t i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t pick = (seed >> 16) % 8;
      text += pick == 0 ? '\r' : pick == 1 ? '\n' : static_cast<char>('a' + pick);
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    const std::vector<std::string> expected = split(text);
    TEmlLines lines;
    lines.Assign(text);
    ASSERT_EQ(lines.size(), expected.size()) << ::testing::PrintToString(text);
    ASSERT_EQ(lines.ToVector(), expected) << ::testing::PrintToString(text);
    // Walking backwards reaches each line from the one after it. The decrement sits in the
    // condition because an unsigned index can't go below 0.
    for (size_t index = expected.size(); index-- > 0;) {
      ASSERT_EQ(lines[index], expected[index]) << index;
    }
  }
}

TEST(EmlLines, SameLinesForEveryLineEnd) {
  const std::string lf = "Subject: x\n\nline 1\nline 2\n";
  std::string cr = lf;
  for (char& c : cr) c = c == '\n' ? '\r' : c;
  std::vector<std::vector<std::string>> seen;
  for (const std::string& text : {lf, cr, test::Crlf(lf)}) {
    TEmlReaderInternals reader;
    LoadEml(reader, text);
    seen.push_back(reader.Lines().ToVector());
  }
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], seen[2]);
  // The first two checks would also pass if all three texts were split wrongly in the same way, so
  // one result is compared with the lines themselves.
  EXPECT_EQ(seen[0], (std::vector<std::string>{"Subject: x", "", "line 1", "line 2"}));
}

struct FoldCase {
  const char* name;
  std::string text;
  size_t start;
  std::string logical;
  size_t next;  // the index after the call
};

class EmlReadHeaderLine : public ::testing::TestWithParam<FoldCase> {};

// ReadHeaderLine takes the index by reference and moves it past the lines it has used, so the
// index is checked after the call.
TEST_P(EmlReadHeaderLine, JoinsContinuationLines) {
  TEmlReaderInternals reader;
  // A body-less message whose lines are all read as headers leaves Lines in place.
  LoadEml(reader, GetParam().text);
  size_t index = GetParam().start;
  EXPECT_EQ(reader.ReadHeaderLine(index), GetParam().logical);
  EXPECT_EQ(index, GetParam().next);
}

// A continuation is trimmed of blanks and controls, its inner TABs become blanks, and it is joined
// with one blank; one that holds only blanks still adds that blank. The first line is left as it
// is. 7F is not trimmed and so shields the 02 before it. The last line is never joined: with "b"
// and "c" folded below the subject, only "b" is taken and the index stops at 2. Past the end, the
// result is empty and the index stays.
INSTANTIATE_TEST_SUITE_P(
    Folding, EmlReadHeaderLine,
    ::testing::Values(
        FoldCase{"plain", "Subject: a\nX: b\n", 0, "Subject: a", 1},
        FoldCase{"blank_continuation", "Subject: a\n  b\nX: y\n", 0, "Subject: a b", 2},
        FoldCase{"tab_continuation", "Subject: a\n\tb\tc \nX: y\n", 0, "Subject: a b c", 2},
        FoldCase{"several", "Subject: a\n b\n\t c\nX: y\n", 0, "Subject: a b c", 3},
        FoldCase{"last_line_never_joined", "Subject: a\n  b", 0, "Subject: a", 1},
        FoldCase{"last_line_never_joined_but_others", "Subject: a\n b\n c", 0, "Subject: a b", 2},
        FoldCase{"empty_line_stops", "Subject: a\n\n b\n", 0, "Subject: a", 1},
        FoldCase{"empty_line_is_returned", "\n b\nX\n", 0, "", 1},
        FoldCase{"blank_only_continuation", "Subject: a\n   \nX\n", 0, "Subject: a ", 2},
        FoldCase{"controls_trimmed", std::string("S: a\n \x01q\x02\x7F\nX\n"), 0, "S: a q\x02\x7F",
                 2},
        FoldCase{"high_bytes_not_trimmed", "S: a\n \xA0q\xA0\nX\n", 0, "S: a \xA0q\xA0", 2},
        FoldCase{"tabs_of_first_line_stay", "S:\ta\tb\nX\n", 0, "S:\ta\tb", 1},
        FoldCase{"past_the_end", "a\nb\n", 2, "", 2},
        FoldCase{"continuation_read_alone", "a\n b\n c\nd\n", 1, " b c", 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EmlLines, FoldedHeaderIsReadUnfolded) {
  TKXEMLFile reader;
  LoadEml(reader, test::Crlf("Subject: a\n  b\nX-Other: 1\n\nbody\n"));
  EXPECT_EQ(reader.GetSubject(), u"a b");
}

TEST(EmlLines, ClearEmptiesLinesAndState) {
  TEmlReaderInternals reader;
  LoadEml(reader, test::Crlf("Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                             "Content-Transfer-Encoding: base64\n\nx\n"));
  // These checks make sure that there is something to clear, or the ones after Clear() would prove
  // nothing.
  ASSERT_FALSE(reader.Lines().empty());
  ASSERT_EQ(reader.Encoding(), "BASE64");
  reader.Clear();
  EXPECT_TRUE(reader.Lines().empty());
  EXPECT_EQ(reader.Encoding(), "");
  EXPECT_EQ(reader.Boundary(), "");
  EXPECT_TRUE(reader.Boundaries().empty());
  // New properties must go to the root again, the one place left once the tree has no nodes.
  EXPECT_EQ(reader.Target(), &reader.Properties());
  EXPECT_EQ(reader.Properties().Count(), 0);
}

}  // namespace
}  // namespace kx
