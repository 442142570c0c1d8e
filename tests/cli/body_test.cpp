// lodrix body: one body as stored, or rendered from the RTF body, in UTF-8.
#include <string>

#include "cli_runner.h"
#include "gtest/gtest.h"
#include "tests/support/tnef_builder.h"

namespace kx::test {
namespace {

// The sample stores all three bodies, so one file covers text, HTML and RTF.
TEST(BodyTest, PrintsEachBodyOfTheMsgSample) {
  const std::string msg = SamplesDir() + "/quarterly-review.msg";
  const CommandResult text = RunLodrix({"body", msg});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  // rfind with start 0 can match only at position 0, so this is a starts-with check; what follows
  // the greeting is left open.
  EXPECT_EQ(text.out.rfind("Hello Bob, hello Carol,\r\n", 0), 0u) << text.out;
  EXPECT_NE(text.out.find("Z\xC3\xBCrich office"), std::string::npos);  // UTF-8
  // Plain text is what the command prints when no body is named, so naming it must change nothing.
  EXPECT_EQ(RunLodrix({"body", "--text", msg}).out, text.out);

  // HTML cleaned, as a document of its own in UTF-8; --raw as stored.
  const CommandResult html = RunLodrix({"body", "--html", msg});
  ASSERT_EQ(html.exit_code, 0) << html.err;
  // The doctype and charset belong to the new document around the cleaned HTML. The stored body
  // starts with <html> instead, which is how the raw check below tells the two outputs apart.
  EXPECT_EQ(html.out.rfind("<!DOCTYPE html><html><head><meta charset=\"utf-8\">", 0), 0u)
      << html.out;
  const CommandResult raw = RunLodrix({"body", "--html", "--raw", msg});
  ASSERT_EQ(raw.exit_code, 0) << raw.err;
  EXPECT_EQ(raw.out.rfind("<html>", 0), 0u) << raw.out;

  // Stored compressed, printed decompressed.
  const CommandResult rtf = RunLodrix({"body", "--rtf", msg});
  ASSERT_EQ(rtf.exit_code, 0) << rtf.err;
  // A compressed body would not start with the RTF signature, so this prefix shows that
  // decompression took place.
  EXPECT_EQ(rtf.out.rfind("{\\rtf1\\ansi\\ansicpg1252", 0), 0u) << rtf.out;
  EXPECT_NE(rtf.out.find("{\\b Thursday at 10:00}"), std::string::npos);
}

// A body the message lacks gives exit code 0 and empty output, with the notice on stderr, so a
// pipe reading stdout receives nothing extra.
TEST(BodyTest, MissingBodyIsNoFailure) {
  const CommandResult run = RunLodrix({"body", "--rtf", SamplesDir() + "/quarterly-review.eml"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("no RTF body"), std::string::npos) << run.err;
}

// The TNEF sample has no HTML body: its RTF body is rendered instead, and stderr says so.
TEST(BodyTest, MissingHtmlBodyIsRenderedFromTheRtfBody) {
  const CommandResult run = RunLodrix({"body", "--html", SamplesDir() + "/winmail.dat"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.rfind("<!DOCTYPE html>", 0), 0u) << run.out;
  // The bold style shows that formatting was carried over from the RTF, which a match on the words
  // alone would not.
  EXPECT_NE(run.out.find("font-weight: bold"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Thursday at 10:00"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("HTML (from the RTF body)"), std::string::npos) << run.err;
}

TEST(BodyTest, FromRtfRendersEvenWhenTheBodyIsStored) {
  const std::string msg = SamplesDir() + "/quarterly-review.msg";
  const CommandResult stored = RunLodrix({"body", "--text", msg});
  // The control run: a stored body carries no such note, so the note expected below can come only
  // from --from-rtf.
  EXPECT_EQ(stored.err.find("from the RTF body"), std::string::npos) << stored.err;
  const CommandResult rendered = RunLodrix({"body", "--text", "--from-rtf", msg});
  ASSERT_EQ(rendered.exit_code, 0) << rendered.err;
  EXPECT_NE(rendered.err.find("text (from the RTF body)"), std::string::npos) << rendered.err;
  EXPECT_EQ(rendered.out.rfind("Hello Bob, hello Carol,\r\n", 0), 0u) << rendered.out;
  // In the RTF body the time sits in a {\b ...} group. Finding the phrase unbroken shows that
  // braces and control words left no trace in the text.
  EXPECT_NE(rendered.out.find("Thursday at 10:00 in the Z\xC3\xBCrich office"), std::string::npos);
  // RTF cannot be rendered from itself, so this pair of flags is a usage error, exit code 2.
  EXPECT_EQ(RunLodrix({"body", "--rtf", "--from-rtf", msg}).exit_code, 2);
}

TEST(BodyTest, TakesExactlyOneFile) {
  const std::string eml = SamplesDir() + "/quarterly-review.eml";
  // The same readable file is given twice, so only the number of files can cause the error.
  EXPECT_EQ(RunLodrix({"body", eml, eml}).exit_code, 2);
}

// A sender's HTML is cleaned before it is printed: it can run nothing and load nothing
// remote. --raw gives it as stored, --allow-remote keeps its remote images.
TEST(BodyTest, HtmlIsCleanedUnlessRawIsAsked) {
  ScratchDir dir;
  // Holds an event handler, a script and a remote image, plus one harmless paragraph that must
  // survive. It is kept in a variable so that the raw output can be compared with it byte for
  // byte.
  const std::string stored =
      "<html><body onload=\"steal()\"><script>document.title='PWNED'</script>"
      "<p>Hello</p><img src=\"https://tracker.example/p.gif\"></body></html>";
  WriteBytes(dir / "hostile.eml",
             "From: a@example.com\r\nSubject: s\r\nContent-Type: text/html; charset=utf-8\r\n"
             "\r\n" + stored + "\r\n");
  const std::string eml = dir / "hostile.eml";

  const CommandResult cleaned = RunLodrix({"body", "--html", eml});
  ASSERT_EQ(cleaned.exit_code, 0) << cleaned.err;
  // Without this check an empty page would pass the searches for forbidden text below.
  EXPECT_NE(cleaned.out.find("<p>Hello</p>"), std::string::npos) << cleaned.out;
  EXPECT_NE(cleaned.out.find("Content-Security-Policy"), std::string::npos) << cleaned.out;
  // "<script" includes the bracket so that only a tag counts, and the bare host name catches the
  // image address in any attribute.
  for (const char* raw : {"<script", "onload", "tracker.example"}) {
    EXPECT_EQ(cleaned.out.find(raw), std::string::npos) << raw << " in " << cleaned.out;
  }

  const CommandResult remote = RunLodrix({"body", "--html", "--allow-remote", eml});
  ASSERT_EQ(remote.exit_code, 0) << remote.err;
  EXPECT_NE(remote.out.find("https://tracker.example/p.gif"), std::string::npos) << remote.out;
  // Allowing remote images must not let scripts back in.
  EXPECT_EQ(remote.out.find("<script"), std::string::npos) << remote.out;

  const CommandResult raw = RunLodrix({"body", "--html", "--raw", eml});
  ASSERT_EQ(raw.exit_code, 0) << raw.err;
  // The line break written after the HTML above is part of the body, so it is expected here too.
  EXPECT_EQ(raw.out, stored + "\r\n");

  // Both flags are about HTML, and a raw body has nothing to keep or drop.
  EXPECT_EQ(RunLodrix({"body", "--raw", eml}).exit_code, 2);
  EXPECT_EQ(RunLodrix({"body", "--text", "--allow-remote", eml}).exit_code, 2);
  EXPECT_EQ(RunLodrix({"body", "--html", "--raw", "--allow-remote", eml}).exit_code, 2);
}

TEST(BodyTest, EmlBodyIsDecodedToUtf8) {
  const CommandResult run = RunLodrix({"body", SamplesDir() + "/quarterly-review.eml"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Text still in a transfer encoding, such as Z=C3=BCrich, or in Latin-1 would not match these
  // two UTF-8 bytes.
  EXPECT_NE(run.out.find("Z\xC3\xBCrich"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kx::test
