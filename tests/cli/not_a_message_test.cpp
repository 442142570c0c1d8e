// Files that are no message (a PDF document, an Outlook archive, a text file): every
// command names the file and what it looks like, goes on with the others and exits with 1.
#include <string>
#include <vector>

#include "cli_runner.h"
#include "gtest/gtest.h"
#include "nlohmann/json.hpp"

namespace kx::test {
namespace {

using nlohmann::json;

// The bytes after the first line are above 0x7F, so the content is binary as well as marked as
// PDF. It holds no zero byte, so building it from a plain literal keeps all of it.
const std::string kPdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";

// The bad file is given first, so a command that stopped at its first failure would never reach
// the good one and the test would fail.
TEST(NotAMessageTest, ShowNamesThePdfAndShowsTheGoodFileBesideIt) {
  ScratchDir dir;
  const std::string pdf = dir / "report.eml";  // the name does not matter, the content does
  WriteBytes(pdf, kPdf);
  const std::string good = SamplesDir() + "/quarterly-review.eml";
  // Shared by the stderr line and the JSON error. On stderr the path therefore stands twice: once
  // in the command's own prefix and once inside the message after "File ".
  const std::string text = pdf + " is a PDF document, not a mail message";

  const CommandResult plain = RunLodrix({"show", pdf, good});
  EXPECT_EQ(plain.exit_code, 1);
  EXPECT_EQ(plain.err, "lodrix: " + pdf + ": File " + text + "\n");
  // In plain form a failed file leaves nothing on stdout; with --json, below, it still gets a
  // record of its own.
  EXPECT_EQ(plain.out.find(pdf), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("quarterly-review.eml (eml)"), std::string::npos) << plain.out;

  const CommandResult json_run = RunLodrix({"show", "--json", pdf, good});
  EXPECT_EQ(json_run.exit_code, 1);
  const std::vector<std::string> lines = Lines(json_run.out);
  // One record for each argument, in argument order. ASSERT stops here because the lines are
  // indexed below.
  ASSERT_EQ(lines.size(), 2u);
  const json failed = json::parse(lines[0]);
  EXPECT_EQ(failed["file"], pdf);
  EXPECT_EQ(failed["ok"], false);
  EXPECT_EQ(failed["error"], "File " + text);
  EXPECT_TRUE(failed["format"].is_null());  // read as nothing
  EXPECT_TRUE(failed["subject"].is_null());
  EXPECT_EQ(json::parse(lines[1])["ok"], true);
}

TEST(NotAMessageTest, EveryCommandReportsWhatTheFileLooksLike) {
  ScratchDir dir;
  struct Input {
    std::string name;
    std::string bytes;
    std::string says;
  };
  // The archive inputs give their length because they hold zero bytes, where a string made from
  // the bare literal would end: the ZIP bytes would shrink from 8 to 5. The text has a colon, but
  // after a name with a space in it, which no header field name may hold.
  const Input inputs[] = {
      {"a.pdf", kPdf, "is a PDF document, not a mail message"},
      {"b.pst", std::string("!BDN\x1F\x4E\x8A\x2E\x53\x4D\x17\x00", 12),
       "is an Outlook archive (.pst), not a mail message"},
      {"c.zip", std::string("PK\x03\x04\x14\x00\x00\x00", 8),
       "is a ZIP archive, not a mail message"},
      {"d.txt", "Hello world: this is a text file.\n", "is not a mail message"},
  };
  const std::string good = SamplesDir() + "/winmail.dat";
  for (const Input& input : inputs) WriteBytes(dir / input.name, input.bytes);
  const std::vector<std::vector<std::string>> commands = {
      {"show"},
      {"show", "--json"},
      {"props"},
      {"props", "--json"},
      {"attachments"},
      {"attachments", "--json"},
      {"convert", "--to", "txt", "-o", dir / "out"},
      {"bench", "--repeat", "1"}};
  for (const std::vector<std::string>& command : commands) {
    std::vector<std::string> args = command;
    for (const Input& input : inputs) args.push_back(dir / input.name);
    // The good file comes last, so it is reached only by a command that gets past all four
    // failures.
    args.push_back(good);
    const CommandResult run = RunLodrix(args);
    std::string joined;
    for (const std::string& a : command) joined += a + " ";
    EXPECT_EQ(run.exit_code, 1) << joined;
    // The whole of stderr is compared, so the messages must come in argument order with nothing
    // between or after them.
    std::string expected_err;
    for (const Input& input : inputs) {
      const std::string path = dir / input.name;
      expected_err += "lodrix: " + path + ": File " + path + " " + input.says + "\n";
    }
    EXPECT_EQ(run.err, expected_err) << joined;
    // The good file is still read.
    const std::string read = command[0] == "bench" ? "format=tnef files=1 " : "winmail.dat";
    // bench is checked by its count for the format instead of by file name; files=1 also shows
    // that none of the four bad files was counted as TNEF.
    EXPECT_NE(run.out.find(read), std::string::npos) << joined << run.out;
    // The length is tested first because a command such as {"show"} has no second word to look at.
    if (command.size() > 1 && command[1] == "--json") {
      const std::vector<std::string> lines = Lines(run.out);
      // Four failures and the good file make five records, so indexes 0 to 3 are the bad files.
      ASSERT_EQ(lines.size(), 5u) << joined;
      for (size_t i = 0; i < 4; ++i) {
        const json record = json::parse(lines[i]);
        EXPECT_EQ(record["ok"], false) << joined << i;
        EXPECT_TRUE(record["format"].is_null()) << joined << i;
      }
    }
  }
  // body takes one file.
  const CommandResult body = RunLodrix({"body", dir / "a.pdf"});
  EXPECT_EQ(body.exit_code, 1);
  EXPECT_EQ(body.err, "lodrix: " + (dir / "a.pdf") + ": File " + (dir / "a.pdf") +
                          " is a PDF document, not a mail message\n");
  EXPECT_TRUE(body.out.empty());
}

// Forcing a format reads with that reader: the .eml reader refuses binary content in the
// same words, and still reads a text as a body.
TEST(NotAMessageTest, ForcedEmlRefusesBinaryContentAndReadsText) {
  ScratchDir dir;
  WriteBytes(dir / "a.pdf", kPdf);
  WriteBytes(dir / "d.txt", "Hello world: this is a text file.\n");
  const CommandResult pdf = RunLodrix({"show", "--json", "--format", "eml", dir / "a.pdf"});
  EXPECT_EQ(pdf.exit_code, 1);
  const json record = json::parse(pdf.out);
  // A forced format stays in the record even when reading fails, where a file refused by detection
  // has null.
  EXPECT_EQ(record["format"], "eml");
  EXPECT_EQ(record["error"], "File " + (dir / "a.pdf") + " is a PDF document, not a mail message");
  // The same text is refused in the test above, where the format is detected; only the forced
  // reader accepts it.
  const CommandResult text = RunLodrix({"show", "--json", "--format", "eml", dir / "d.txt"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(json::parse(text.out)["ok"], true);
}

}  // namespace
}  // namespace kx::test
