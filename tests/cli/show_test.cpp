// lodrix show on the bundled samples and on fixtures made in code.
#include <string>

#include "cli_runner.h"
#include "gtest/gtest.h"
#include "nlohmann/json.hpp"
#include "tests/support/tnef_builder.h"

namespace kx::test {
namespace {

using json = nlohmann::ordered_json;

constexpr char kAgendaSha256[] = "9ac4e88466b84d5c9dfd7d2fa78776faf2582c97e933407bc967315ffcce1782";
constexpr size_t kAgendaSize = 158;

std::vector<json> ParseJsonLines(const std::string& out) {
  std::vector<json> records;
  for (const std::string& line : Lines(out)) records.push_back(json::parse(line));
  return records;
}

std::vector<std::string> SamplePaths() {
  return {SamplesDir() + "/quarterly-review.msg", SamplesDir() + "/winmail.dat",
          SamplesDir() + "/quarterly-review.eml"};
}

TEST(ShowTest, JsonOfTheSamplesHoldsTheirFields) {
  std::vector<std::string> args{"show", "--json"};
  for (const std::string& path : SamplePaths()) args.push_back(path);
  const CommandResult run = RunLodrix(args);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<json> records = ParseJsonLines(run.out);
  ASSERT_EQ(records.size(), 3u);

  const char* formats[] = {"msg", "tnef", "eml"};
  for (size_t i = 0; i < records.size(); ++i) {
    const json& r = records[i];
    SCOPED_TRACE(formats[i]);
    // The documented keys, in the documented order.
    std::vector<std::string> keys;
    for (const auto& item : r.items()) keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{
                  "file",           "format",    "ok",         "error", "subject",    "sender_name",
                  "sender_address", "to",        "cc",         "bcc",   "people", "message_id", "date",
                  "priority",       "code_page", "charset",    "body",  "html_body",  "rtf_body",
                  "rtf_kind",       "rendered",  "attachments", "warnings"}));
    EXPECT_EQ(r["warnings"], json::array());  // a sound file
    EXPECT_EQ(r["file"], SamplePaths()[i]);
    EXPECT_EQ(r["format"], formats[i]);
    EXPECT_EQ(r["ok"], true);
    EXPECT_TRUE(r["error"].is_null());
    EXPECT_NE(r["subject"].get<std::string>().find("Quarterly review"), std::string::npos);
    EXPECT_NE(r["sender_name"].get<std::string>().find("Alice Example"), std::string::npos);
    EXPECT_NE(r["to"].get<std::string>().find("Bob Builder"), std::string::npos);
    EXPECT_TRUE(r["body"].is_object());
    EXPECT_GT(r["body"]["size"].get<size_t>(), 100u);
    EXPECT_EQ(r["body"]["sha256"].get<std::string>().size(), 64u);
    ASSERT_TRUE(r["attachments"].is_array());
    ASSERT_GE(r["attachments"].size(), 1u);
    const json& agenda = r["attachments"][0];
    EXPECT_EQ(agenda["index"], 0);
    // TNEF strings keep their terminating zero.
    EXPECT_EQ(agenda["file_name"].get<std::string>().rfind("quarterly-agenda.txt", 0), 0u);
    EXPECT_EQ(agenda["kind"], "data");
    EXPECT_EQ(agenda["size"], kAgendaSize);
    EXPECT_EQ(agenda["sha256"], kAgendaSha256);
  }

  const json& msg = records[0];
  EXPECT_EQ(msg["subject"], "Quarterly review \xE2\x80\x93 agenda and venue");
  EXPECT_EQ(msg["sender_address"], "alice@example.com");
  EXPECT_EQ(msg["sender_name"], "\"Alice Example\" <alice@example.com>");
  EXPECT_EQ(msg["to"], "\"Bob Builder\" <bob@example.org>");
  EXPECT_EQ(msg["cc"], "\"Carol Jones\" <carol@example.net>");
  EXPECT_EQ(msg["message_id"], "<20240514093000.4711@mail.example.com>");
  EXPECT_EQ(msg["date"], "2024-05-14T09:30:00");  // TZ=UTC
  EXPECT_EQ(msg["priority"], 3);                  // the priority property beats importance
  EXPECT_EQ(msg["code_page"], 1252);
  EXPECT_EQ(msg["charset"], "Windows-1252");
  EXPECT_TRUE(msg["html_body"].is_object());
  EXPECT_TRUE(msg["rtf_body"].is_object());
  // Every body is stored: nothing needs rendering.
  EXPECT_EQ(msg["rtf_kind"], "native");
  EXPECT_EQ(msg["rendered"], json::array());
  ASSERT_EQ(msg["attachments"].size(), 2u);
  EXPECT_EQ(msg["attachments"][1]["kind"], "embedded");
  EXPECT_EQ(msg["attachments"][1]["name"], "Re: Room booking for 16 May");
  // An embedded message is saved as an .msg file: its size is that file's.
  EXPECT_GT(msg["attachments"][1]["size"].get<int64_t>(), 512);
  EXPECT_TRUE(msg["bcc"] == "");

  // The TNEF sample has no HTML body; its RTF body gives one.
  EXPECT_EQ(records[1]["rtf_kind"], "native");
  EXPECT_EQ(records[1]["rendered"], json::array({"html_body"}));
  EXPECT_TRUE(records[2]["rtf_kind"].is_null());
  EXPECT_EQ(records[2]["rendered"], json::array());
  EXPECT_EQ(records[1]["cc"], "\"Carol Jones\" <carol@example.net>");
  EXPECT_EQ(records[1]["priority"], 3);  // importance high, no priority property
  // People by role beside the display texts.
  EXPECT_EQ(records[1]["people"]["cc"],
            json::parse(R"([{"name":"Carol Jones","address":"carol@example.net",)"
                        R"("address_type":"SMTP","stored_address":"carol@example.net"}])"));
  // The .eml sample's Cc reads with name and address, as the .msg sample's does.
  EXPECT_EQ(records[2]["cc"], "\"Carol Jones\" <carol@example.net>");
  EXPECT_EQ(records[2]["code_page"], 65001);
}

TEST(ShowTest, TextNamesEveryField) {
  const CommandResult run = RunLodrix({"show", SamplePaths()[0]});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (const char* expected :
       {"(msg)", "From:", "\"Alice Example\" <alice@example.com>", "To:", "Cc:", "Bcc:", "Subject:",
        "Date:         2024-05-14 09:30:00", "Priority:     3 (high)",
        "Code page:    1252 (Windows-1252)", "Message-ID:", "Bodies:", "text ", "HTML ",
        "Attachments:  2", "[0] quarterly-agenda.txt  (data, 158 bytes)",
        "[1] Re: Room booking for 16 May  (embedded, "}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  }
  EXPECT_EQ(run.out.find("Rendered:"), std::string::npos) << run.out;
  const CommandResult tnef = RunLodrix({"show", SamplePaths()[1]});
  EXPECT_NE(tnef.out.find("Rendered:     HTML from the RTF body (native RTF)"), std::string::npos)
      << tnef.out;
}

// Values come from the file: a subject that holds line breaks and terminal escapes must
// neither break the line nor reach the terminal raw.
TEST(ShowTest, TextEscapesControlCharactersOfValues) {
  ScratchDir dir;
  TnefPropertyBlock props;
  props.Unicode(0x0037001F, u"line one\nline two \x1B]0;pwned\x07 end");
  WriteBytes(dir / "evil.dat", TnefBuilder().Version().MessageProps(props).Bytes());
  const CommandResult run = RunLodrix({"show", dir / "evil.dat"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.find('\x1B'), std::string::npos);
  EXPECT_EQ(run.out.find('\x07'), std::string::npos);
  EXPECT_NE(run.out.find("line one\\nline two \\x1B]0;pwned\\x07 end"), std::string::npos)
      << run.out;
}

// Invisible characters that reorder what a terminal shows are escaped too: a subject or a
// name cannot pass "invoice\u202Efdp.exe" off as "invoiceexe.pdf".
TEST(ShowTest, TextEscapesBidirectionalControls) {
  ScratchDir dir;
  TnefPropertyBlock props;
  props.Unicode(0x0037001F, u"invoice\u202Efdp.exe \u2066a\u2069 \u200Fb \u061Cc \u00E9");
  props.Unicode(0x0042001F, u"Bank\u202Dsupport");
  WriteBytes(dir / "bidi.dat", TnefBuilder().Version().MessageProps(props).Bytes());
  const CommandResult run = RunLodrix({"show", dir / "bidi.dat"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("invoice\\u202Efdp.exe \\u2066a\\u2069 \\u200Fb \\u061Cc \xC3\xA9"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Bank\\u202Dsupport"), std::string::npos) << run.out;
  for (const char* mark : {"\xE2\x80\xAE", "\xE2\x80\xAD", "\xE2\x81\xA6", "\xE2\x80\x8F"}) {
    EXPECT_EQ(run.out.find(mark), std::string::npos);
  }
  // JSON is for programs: the value stays exact there.
  const CommandResult json = RunLodrix({"show", "--json", dir / "bidi.dat"});
  EXPECT_NE(json.out.find("invoice\xE2\x80\xAE" "fdp.exe"), std::string::npos) << json.out;
}

// Empty bodies are null, absent dates are null, and a message with nothing in it still
// gives a complete record.
TEST(ShowTest, JsonOfAnEmptyMessageUsesNulls) {
  ScratchDir dir;
  WriteBytes(dir / "empty.dat", TnefBuilder().Version().Bytes());
  const CommandResult run = RunLodrix({"show", "--json", dir / "empty.dat"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json r = json::parse(run.out);
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["subject"], "");
  EXPECT_TRUE(r["date"].is_null());
  EXPECT_TRUE(r["body"].is_null());
  EXPECT_TRUE(r["html_body"].is_null());
  EXPECT_TRUE(r["rtf_body"].is_null());
  EXPECT_TRUE(r["rtf_kind"].is_null());
  EXPECT_EQ(r["rendered"], json::array());
  EXPECT_EQ(r["priority"], 2);
  // A message that names no code page shows none (not "windows-0").
  EXPECT_TRUE(r["code_page"].is_null());
  EXPECT_TRUE(r["charset"].is_null());
  EXPECT_EQ(r["attachments"], json::array());
}

// Body digests are of the UTF-8 text, sizes in UTF-8 bytes.
TEST(ShowTest, BodyDigestIsOfTheUtf8Text) {
  ScratchDir dir;
  TnefPropertyBlock props;
  props.Values(0x1000001F, {Utf16Bytes(u"abc")});
  props.Values(0x1013001F, {Utf16Bytes(u"\u00FC")});
  WriteBytes(dir / "body.dat", TnefBuilder().Version().MessageProps(props).Bytes());
  const CommandResult run = RunLodrix({"show", "--json", dir / "body.dat"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json r = json::parse(run.out);
  EXPECT_EQ(r["body"]["size"], 3);
  EXPECT_EQ(r["body"]["sha256"],
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(r["html_body"]["size"], 2);  // U+00FC is two bytes in UTF-8
}

// Text of invalid UTF-16 (a lone surrogate) is replaced, so the JSON stays valid UTF-8.
TEST(ShowTest, LoneSurrogatesBecomeReplacementCharacters) {
  ScratchDir dir;
  TnefPropertyBlock props;
  props.Values(0x0037001F, {Utf16Bytes(std::u16string(u"a") + char16_t(0xD800) + u"b")});
  WriteBytes(dir / "surrogate.dat", TnefBuilder().Version().MessageProps(props).Bytes());
  const CommandResult run = RunLodrix({"show", "--json", dir / "surrogate.dat"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(json::parse(run.out)["subject"],
            "a\xEF\xBF\xBD"
            "b");
}

// 8-bit text of a message that names no code page reads in the fallback code page; the
// library's own 8-bit text encoding has no say in it.
TEST(ShowTest, FallbackCodePageOptionChangesHowUnlabelled8BitTextReads) {
  ScratchDir dir;
  WriteBytes(dir / "ansi.dat",
             TnefBuilder().Version().Message(tnef::kAttSubject, "caf\xE9").Bytes());
  const CommandResult western = RunLodrix({"show", "--json", dir / "ansi.dat"});
  const CommandResult cyrillic =
      RunLodrix({"show", "--json", "--fallback-codepage", "1251", dir / "ansi.dat"});
  const CommandResult ansi =
      RunLodrix({"show", "--json", "--ansi-codepage", "1251", dir / "ansi.dat"});
  ASSERT_EQ(western.exit_code, 0) << western.err;
  ASSERT_EQ(cyrillic.exit_code, 0) << cyrillic.err;
  ASSERT_EQ(ansi.exit_code, 0) << ansi.err;
  EXPECT_EQ(json::parse(western.out)["subject"], "caf\xC3\xA9");   // é
  EXPECT_EQ(json::parse(cyrillic.out)["subject"], "caf\xD0\xB9");  // й
  EXPECT_EQ(json::parse(ansi.out)["subject"], "caf\xC3\xA9");
  EXPECT_EQ(RunLodrix({"show", "--fallback-codepage", "1200", dir / "ansi.dat"}).exit_code, 2);
}

TEST(ShowTest, WarningsOfASalvagedFileAreCountedListedAndInJson) {
  ScratchDir dir;
  TnefPropertyBlock props;
  props.Unicode(0x0037001F, u"Salvaged");
  WriteBytes(dir / "tail.dat", TnefBuilder().Version().MessageProps(props).Bytes() + "GARBAGE");
  const std::string file = dir / "tail.dat";

  const CommandResult plain = RunLodrix({"show", file});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;  // a salvaged file still reads
  EXPECT_NE(plain.out.find("Warnings:     1 (list them with --warnings)"), std::string::npos)
      << plain.out;

  const CommandResult listed = RunLodrix({"show", "--warnings", file});
  EXPECT_NE(listed.out.find("    offset "), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("7 bytes after the last record are not read"), std::string::npos)
      << listed.out;

  const CommandResult props_run = RunLodrix({"props", "--warnings", file});
  EXPECT_NE(props_run.out.find("7 bytes after the last record are not read"), std::string::npos)
      << props_run.out;

  const json record = json::parse(RunLodrix({"show", "--json", file}).out);
  ASSERT_EQ(record["warnings"].size(), 1u);
  EXPECT_EQ(record["warnings"][0]["what"], "7 bytes after the last record are not read");
  EXPECT_EQ(record["warnings"][0]["where"].get<std::string>().rfind("offset ", 0), 0u);
}

}  // namespace
}  // namespace kx::test
