// lodrix convert: output names, folders, never replacing a file unless asked, nothing
// half-written after a failure, the form of RTF bodies in .msg files; and embedded messages
// saved as .msg files.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli_runner.h"
#include "gtest/gtest.h"
#include "kxmsg/formats.h"
#include "kxmsg/msg_reader.h"
#include "kxmsg/output_format.h"
#include "nlohmann/json.hpp"
#include "platform/stream.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kBrokenMsg =
    std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(100, '\x7F');

std::string Sample(const std::string& name) { return SamplesDir() + "/" + name; }

// Every entry below `dir`, relative to it, folders included ("x", "x/a.msg").
std::set<std::string> Tree(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names.insert(entry.path().lexically_relative(dir).string());
  }
  return names;
}

// The subject of `path` read back as an .msg file ("<error: ...>" when it does not load).
std::u16string MsgSubject(const std::string& path) {
  try {
    TKXMSGFile msg;
    msg.LoadFromFile(path);
    return msg.GetSubject();
  } catch (const std::exception& e) {
    const std::string text = std::string("<error: ") + e.what() + ">";
    return std::u16string(text.begin(), text.end());
  }
}

std::u16string SourceSubject(const std::string& path) {
  return LoadMessageFile(path)->GetSubject();
}

TEST(ConvertNamingTest, BaseNameWithItsExtensionReplaced) {
  struct Case {
    std::string path;
    std::string root;  // the directory argument with -r
    std::string expected;
  };
  const Case cases[] = {
      {"a.eml", "", "a.msg"},
      {"in/a.eml", "", "a.msg"},
      {"/abs/in/winmail.dat", "", "winmail.msg"},
      {"a.tar.eml", "", "a.tar.msg"},
      {"a.msg", "", "a.msg"},
      {"a", "", "a.msg"},
      {"Re: hello world.EML", "", "Re: hello world.msg"},
      {".eml", "", ".eml.msg"},
      // Below a walked folder the sub-folders stay; the argument's own name goes.
      {"mail/a.eml", "mail", "a.msg"},
      {"mail/x/a.eml", "mail", "x/a.msg"},
      {"mail/x/y/a.eml", "mail/", "x/y/a.msg"},
      {"mail//x/a.eml", "mail//", "x/a.msg"},
      {"/abs/mail/x/a.tnef", "/abs/mail", "x/a.msg"},
      {"./mail/x/a.eml", "./mail", "x/a.msg"},
      {"/x/a.eml", "/", "x/a.msg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::ConvertedRelativePath(c.path, c.root, ".msg"), c.expected)
        << c.path << " below " << c.root;
  }
}

TEST(ConvertTest, WritesEveryFormatAsMsg) {
  ScratchDir dir;
  const std::string out = dir / "out";
  const std::vector<std::string> inputs = {Sample("quarterly-review.eml"),
                                           Sample("quarterly-review.msg"), Sample("winmail.dat")};
  std::vector<std::string> args = {"convert", "--to", "msg", "-o", out};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const CommandResult run = RunLodrix(args);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Two inputs of one name: the second is numbered, as saved attachments are.
  const std::string outputs[] = {out + "/quarterly-review.msg", out + "/quarterly-review (1).msg",
                                 out + "/winmail.msg"};
  EXPECT_EQ(run.out, inputs[0] + " -> " + outputs[0] + "\n" + inputs[1] + " -> " + outputs[1] +
                         "\n" + inputs[2] + " -> " + outputs[2] + "\n");
  EXPECT_EQ(Tree(out), (std::set<std::string>{"quarterly-review.msg", "quarterly-review (1).msg",
                                              "winmail.msg"}));
  for (size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(MsgSubject(outputs[i]), SourceSubject(inputs[i])) << outputs[i];
  }
}

// --to eml: every format written as an .eml file that our own reader reads back to the
// source's subject and attachment count.
TEST(ConvertTest, WritesEveryFormatAsEml) {
  ScratchDir dir;
  const std::string out = dir / "out";
  const std::vector<std::string> inputs = {Sample("quarterly-review.msg"), Sample("winmail.dat")};
  std::vector<std::string> args = {"convert", "--to", "eml", "-o", out, "--json"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const CommandResult run = RunLodrix(args);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Tree(out), (std::set<std::string>{"quarterly-review.eml", "winmail.eml"}));
  for (const std::string& input : inputs) {
    const std::string output = out + "/" + fs::path(input).stem().string() + ".eml";
    EXPECT_NE(run.out.find("\"output\":\"" + output + "\""), std::string::npos) << run.out;
    const auto source = LoadMessageFile(input);
    const auto written = LoadMessageFile(output, MessageFormat::kEml);
    EXPECT_EQ(written->GetSubject(), source->GetSubject()) << output;
    EXPECT_EQ(written->Properties().GetAttachmentCount(),
              source->Properties().GetAttachmentCount())
        << output;
  }
}

// --to txt|html|xml: the reports, with every property after the fields on request.
TEST(ConvertTest, WritesTheReports) {
  for (const std::string to : {"txt", "html", "xml"}) {
    ScratchDir dir;
    const std::string out = dir / "out";
    const std::string input = Sample("winmail.dat");
    ASSERT_EQ(RunLodrix({"convert", "--to", to, "-o", out, input}).exit_code, 0) << to;
    ASSERT_EQ(RunLodrix({"convert", "--to", to, "-o", out + "/all", "--all-properties", input})
                  .exit_code,
              0)
        << to;
    const std::string fields = ReadBytes(out + "/winmail." + to);
    const std::string all = ReadBytes(out + "/all/winmail." + to);
    // The subject in UTF-8 (its en dash is outside ASCII) in both, the property list only
    // in the second.
    EXPECT_NE(fields.find("Quarterly review \u2013 agenda"), std::string::npos) << to;
    EXPECT_GT(all.size(), fields.size()) << to;
    EXPECT_NE(all.find("3FFD0003"), std::string::npos) << to;
    EXPECT_EQ(fields.find("3FFD0003"), std::string::npos) << to;
  }
}

// The HTML report frames a sender's HTML, cleaned, below its header block: nothing in it
// runs, and its remote images stay out unless --allow-remote keeps them.
TEST(ConvertTest, HtmlReportRunsAndFetchesNothingFromTheBody) {
  ScratchDir dir;
  WriteBytes(dir / "x.eml",
             "From: a@b.c\r\nSubject: s\r\nContent-Type: text/html\r\n\r\n"
             "<body onload=\"document.body.innerHTML='HIJACKED'\">hi"
             "<script>document.title=\"PWNED\"</script><img src=\"http://t.example/i.gif\">\r\n");
  ASSERT_EQ(RunLodrix({"convert", "--to", "html", "-o", dir / "out", dir / "x.eml"}).exit_code, 0);
  ASSERT_EQ(RunLodrix({"convert", "--to", "html", "--allow-remote", "-o", dir / "remote",
                       dir / "x.eml"})
                .exit_code,
            0);
  const std::string page = ReadBytes(dir / "out/x.html");
  const std::string remote = ReadBytes(dir / "remote/x.html");
  for (const std::string& html : {page, remote}) {
    EXPECT_NE(html.find("<div id=\"lodrix-headers\">\r\n<p><b>From:</b> a@b.c</p>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<iframe id=\"lodrix-body\" sandbox=\"\""), std::string::npos);
    for (const char* raw : {"script", "onload", "HIJACKED"}) {
      EXPECT_EQ(html.find(raw), std::string::npos) << raw << " in " << html;
    }
  }
  EXPECT_EQ(page.find("t.example"), std::string::npos) << page;
  EXPECT_NE(remote.find("http://t.example/i.gif"), std::string::npos) << remote;
  EXPECT_NE(remote.find("img-src data: cid: http: https:"), std::string::npos) << remote;
}

TEST(ConvertTest, DefaultFolderIsTheCurrentOne) {
  ScratchDir dir;
  const CommandResult run =
      RunLodrix({"convert", "--to", "msg", Sample("quarterly-review.eml")}, {}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, Sample("quarterly-review.eml") + " -> ./quarterly-review.msg\n");
  EXPECT_EQ(Tree(dir.path()), std::set<std::string>{"quarterly-review.msg"});
}

TEST(ConvertTest, RecursiveKeepsTheSubFolders) {
  ScratchDir dir;
  const std::string eml = ReadBytes(Sample("quarterly-review.eml"));
  fs::create_directories(dir / "mail/x/y");
  WriteBytes(dir / "mail/a.eml", eml);
  WriteBytes(dir / "mail/x/b.eml", eml);
  WriteBytes(dir / "mail/x/y/a.eml", eml);
  WriteBytes(dir / "loose.eml", eml);
  const CommandResult run = RunLodrix(
      {"convert", "--to", "msg", "-r", "-o", dir / "out", dir / "mail/", dir / "loose.eml"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Tree(dir / "out"),
            (std::set<std::string>{"a.msg", "x", "x/b.msg", "x/y", "x/y/a.msg", "loose.msg"}));
  EXPECT_EQ(MsgSubject(dir / "out/x/y/a.msg"), SourceSubject(dir / "mail/x/y/a.eml"));
}

// Names are numbered in input order, whatever the number of workers.
TEST(ConvertTest, NumberingDoesNotDependOnJobs) {
  ScratchDir inputs;
  const std::string samples[] = {"quarterly-review.msg", "winmail.dat", "quarterly-review.eml"};
  for (int i = 0; i < 9; ++i) {
    const std::string folder = inputs / ("f" + std::to_string(i));
    fs::create_directories(folder);
    WriteBytes(folder + "/same.dat", ReadBytes(Sample(samples[i % 3])));
  }
  WriteBytes(inputs / "f4/same.dat", kBrokenMsg);  // fails: its name goes to the next one
  std::vector<std::string> files;
  for (int i = 0; i < 9; ++i) files.push_back(inputs / ("f" + std::to_string(i) + "/same.dat"));

  ScratchDir serial_dir, parallel_dir;
  std::vector<std::string> args = {"convert", "--to", "msg", "--json", "-o", "out"};
  args.insert(args.end(), files.begin(), files.end());
  std::vector<std::string> serial_args = args, parallel_args = args;
  serial_args.insert(serial_args.end(), {"-j", "1"});
  parallel_args.insert(parallel_args.end(), {"-j", "4"});
  const CommandResult serial = RunLodrix(serial_args, {}, serial_dir.path());
  const CommandResult parallel = RunLodrix(parallel_args, {}, parallel_dir.path());
  EXPECT_EQ(serial.exit_code, 1);
  EXPECT_EQ(parallel.exit_code, 1);
  EXPECT_EQ(parallel.out, serial.out);
  EXPECT_EQ(parallel.err, serial.err);

  const std::vector<std::string> lines = Lines(serial.out);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(json::parse(lines[0])["output"], "out/same.msg");
  EXPECT_EQ(json::parse(lines[3])["output"], "out/same (3).msg");
  EXPECT_TRUE(json::parse(lines[4])["output"].is_null());
  EXPECT_EQ(json::parse(lines[5])["output"], "out/same (4).msg");
  EXPECT_EQ(json::parse(lines[8])["output"], "out/same (7).msg");
  EXPECT_EQ(Tree(serial_dir / "out").size(), 8u);
  EXPECT_EQ(Tree(parallel_dir / "out"), Tree(serial_dir / "out"));
  EXPECT_EQ(MsgSubject(serial_dir / "out/same (7).msg"), SourceSubject(files[8]));
}

TEST(ConvertTest, NeverReplacesAFileUnlessForced) {
  ScratchDir dir;
  const std::string out = dir / "out";
  fs::create_directories(out);
  WriteBytes(out + "/quarterly-review.msg", "old");
  const std::string input = Sample("quarterly-review.eml");

  const CommandResult refused = RunLodrix({"convert", "--to", "msg", "-o", out, input});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "lodrix: " + input + ": Cannot write \"" + out +
                             "/quarterly-review.msg\": the file exists (--force replaces it)\n");
  EXPECT_EQ(ReadBytes(out + "/quarterly-review.msg"), "old");
  EXPECT_EQ(Tree(out), std::set<std::string>{"quarterly-review.msg"});

  const CommandResult forced = RunLodrix({"convert", "--to", "msg", "-o", out, "--force", input});
  ASSERT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(MsgSubject(out + "/quarterly-review.msg"), SourceSubject(input));
  EXPECT_EQ(Tree(out), std::set<std::string>{"quarterly-review.msg"});

  // A symbolic link at the name is not followed: without --force it stays, with it the
  // link itself is replaced and its target is not touched.
  WriteBytes(dir / "victim", "precious");
  fs::remove(out + "/quarterly-review.msg");
  fs::create_symlink("../victim", out + "/quarterly-review.msg");
  EXPECT_EQ(RunLodrix({"convert", "--to", "msg", "-o", out, input}).exit_code, 1);
  EXPECT_TRUE(fs::is_symlink(out + "/quarterly-review.msg"));
  EXPECT_EQ(RunLodrix({"convert", "--to", "msg", "-o", out, "--force", input}).exit_code, 0);
  EXPECT_FALSE(fs::is_symlink(out + "/quarterly-review.msg"));
  EXPECT_EQ(ReadBytes(dir / "victim"), "precious");
}

// An input that does not load, or a file that cannot be placed, leaves nothing behind: no
// output, no scratch file, and the other inputs are still converted.
TEST(ConvertTest, FailuresLeaveNoFileBehind) {
  ScratchDir dir;
  const std::string out = dir / "out";
  WriteBytes(dir / "broken.msg", kBrokenMsg);
  fs::create_directories(dir / "folder");
  const std::string missing = dir / "missing.eml";
  const CommandResult run = RunLodrix({"convert", "--to", "msg", "--json", "-o", out, missing,
                                       dir / "broken.msg", dir / "folder", Sample("winmail.dat")});
  EXPECT_EQ(run.exit_code, 1);
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  // Every key, in this order, failed or not.
  EXPECT_EQ(lines[0], "{\"file\":\"" + missing +
                          "\",\"format\":\"eml\",\"ok\":false,\"error\":\"File " + missing +
                          " is not found.\",\"output\":null}");
  EXPECT_EQ(json::parse(lines[1])["format"], "msg");
  EXPECT_EQ(json::parse(lines[1])["ok"], false);
  EXPECT_NE(json::parse(lines[2])["error"].get<std::string>().find("Is a directory"),
            std::string::npos);
  const json good = json::parse(lines[3]);
  EXPECT_EQ(good["ok"], true);
  EXPECT_TRUE(good["error"].is_null());
  EXPECT_EQ(good["format"], "tnef");
  EXPECT_EQ(good["output"], out + "/winmail.msg");
  EXPECT_EQ(Tree(out), std::set<std::string>{"winmail.msg"});
  // One stderr line per failed input.
  EXPECT_EQ(Lines(run.err).size(), 3u) << run.err;
}

TEST(ConvertTest, UnusableFoldersFail) {
  ScratchDir dir;
  WriteBytes(dir / "file", "x");
  const CommandResult not_a_folder =
      RunLodrix({"convert", "--to", "msg", "-o", dir / "file", Sample("winmail.dat")});
  EXPECT_EQ(not_a_folder.exit_code, 1);
  EXPECT_EQ(not_a_folder.err.rfind("lodrix: " + (dir / "file") + ": Cannot create folder", 0), 0u)
      << not_a_folder.err;
  EXPECT_EQ(ReadBytes(dir / "file"), "x");

  // With -r, a sub-folder whose name a file holds fails its inputs only.
  fs::create_directories(dir / "mail/x");
  WriteBytes(dir / "mail/a.dat", ReadBytes(Sample("winmail.dat")));
  WriteBytes(dir / "mail/x/b.dat", ReadBytes(Sample("winmail.dat")));
  fs::create_directories(dir / "out");
  WriteBytes(dir / "out/x", "in the way");
  const CommandResult blocked =
      RunLodrix({"convert", "--to", "msg", "-r", "-o", dir / "out", dir / "mail"});
  EXPECT_EQ(blocked.exit_code, 1);
  EXPECT_EQ(blocked.err.rfind("lodrix: " + (dir / "mail/x/b.dat") + ": Cannot create folder", 0),
            0u)
      << blocked.err;
  EXPECT_EQ(Tree(dir / "out"), (std::set<std::string>{"a.msg", "x"}));
  EXPECT_EQ(ReadBytes(dir / "out/x"), "in the way");
}

// A write that fails half-way (here: the file-size limit) leaves the old file as it was and
// no part of the new one.
TEST(ConvertTest, FailedWriteKeepsTheOldFile) {
  ScratchDir dir;
  const std::string out = dir / "out";
  fs::create_directories(out);
  WriteBytes(out + "/winmail.msg", "old");
  // XFSZ ignored: the write fails with EFBIG instead of ending the process.
  const CommandResult run = RunProgram(
      "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$@\"", "sh", LodrixBinary(), "convert",
                  "--to", "msg", "--force", "-o", out, Sample("winmail.dat")});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("lodrix: " + Sample("winmail.dat") + ": "), std::string::npos) << run.err;
  EXPECT_EQ(ReadBytes(out + "/winmail.msg"), "old");
  EXPECT_EQ(Tree(out), std::set<std::string>{"winmail.msg"});
}

TEST(ConvertTest, ReducedWritesTheWellKnownPropertiesOnly) {
  ScratchDir dir;
  const std::string input = Sample("quarterly-review.msg");
  const CommandResult full = RunLodrix({"convert", "--to", "msg", "-o", dir / "full", input});
  const CommandResult reduced =
      RunLodrix({"convert", "--to", "msg", "--reduced", "-o", dir / "reduced", input});
  ASSERT_EQ(full.exit_code, 0) << full.err;
  ASSERT_EQ(reduced.exit_code, 0) << reduced.err;
  const std::string full_path = dir / "full/quarterly-review.msg";
  const std::string reduced_path = dir / "reduced/quarterly-review.msg";
  EXPECT_EQ(MsgSubject(reduced_path), SourceSubject(input));
  EXPECT_LT(fs::file_size(reduced_path), fs::file_size(full_path));
  TKXMSGFile full_msg, reduced_msg;
  full_msg.LoadFromFile(full_path);
  reduced_msg.LoadFromFile(reduced_path);
  EXPECT_EQ(full_msg.Properties().GetAttachmentCount(), 2);
  EXPECT_EQ(reduced_msg.Properties().GetAttachmentCount(), 0);
  EXPECT_EQ(reduced_msg.GetMessageDate(), full_msg.GetMessageDate());
}

TEST(ConvertTest, RtfBodiesAreCompressedUnlessAskedOtherwise) {
  ScratchDir dir;
  const std::string input = Sample("winmail.dat");  // TNEF, its RTF body compressed
  struct Case {
    std::vector<std::string> flags;
    uint8_t kind;  // of the body read back
  } cases[] = {
      {{}, TMSGPropertyCompressedRTF::kKindCompressed},
      {{"--uncompressed-rtf"}, TMSGPropertyCompressedRTF::kKindUncompressed},
  };
  for (const Case& c : cases) {
    const std::string out = dir / (c.flags.empty() ? "compressed" : "uncompressed");
    std::vector<std::string> args = {"convert", "--to", "msg", "-o", out, input};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const CommandResult run = RunLodrix(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    TKXMSGFile written;
    written.LoadFromFile(out + "/winmail.msg");
    const auto* body = dynamic_cast<const TMSGPropertyCompressedRTF*>(
        written.Properties().FindProperty(0x10090102, false, false));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->StreamKind(), c.kind);
    EXPECT_EQ(written.GetRTFBody(), LoadMessageFile(input)->GetRTFBody());
  }
}

TEST(ConvertTest, UsageErrorsExitWithTwoAndWriteNothing) {
  ScratchDir dir;
  const std::string input = Sample("winmail.dat");
  const std::vector<std::vector<std::string>> cases = {
      {"convert", input},                 // no target format
      {"convert", "--to", "pdf", input},  // not a format written
      {"convert", "--to", "MSG", input},  // names are lower case
      {"convert", "--to", "msg"},         // no file
      {"convert", "--to", "msg", "--format", "pdf", input},
      {"convert", "--to", "msg", "--frobnicate", input},
  };
  for (const auto& args : cases) {
    const CommandResult run = RunLodrix(args, {}, dir.path());
    EXPECT_EQ(run.exit_code, 2) << args.back() << run.err;
    EXPECT_EQ(run.out, "");
  }
  const CommandResult pdf = RunLodrix({"convert", "--to", "pdf", input}, {}, dir.path());
  EXPECT_NE(pdf.err.find("cannot convert to \"pdf\": use msg, eml, txt, html or xml"),
            std::string::npos)
      << pdf.err;
  EXPECT_TRUE(fs::is_empty(dir.path()));

  const CommandResult help = RunLodrix({"convert", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* option :
       {"--to", "-o,--output", "--reduced", "--all-properties", "--allow-remote", "--force",
        "-j,--jobs", "-r"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_NE(RunLodrix({"--help"}).out.find("convert"), std::string::npos);
}

// --to takes every format of the output registry, and nothing else: each name writes
// <stem><extension> with the bytes the registry's writer gives; the help lists each format
// with its description, and the usage error lists the names.
TEST(ConvertTest, TheTargetsAreTheRegisteredFormats) {
  const std::string input = Sample("winmail.dat");
  const auto source = LoadMessageFile(input);
  std::string names;
  const auto formats = OutputFormats();
  for (size_t i = 0; i < formats.size(); ++i) {
    const OutputFormatInfo& info = formats[i];
    const std::string name(info.name);
    names += (i == 0 ? "" : i + 1 == formats.size() ? " or " : ", ") + name;
    ScratchDir dir;
    const CommandResult run = RunLodrix({"convert", "--to", name, "-o", dir.path(), input});
    ASSERT_EQ(run.exit_code, 0) << name << run.err;
    const std::string output = dir / ("winmail" + std::string(info.extension));
    EXPECT_EQ(Tree(dir.path()), std::set<std::string>{fs::path(output).filename().string()});
    TMemoryStream expected;
    Write(source->Properties(), info.format, expected);
    EXPECT_EQ(ReadBytes(output), expected.Bytes()) << name;
  }
  EXPECT_EQ(cli::CheckConvertTarget("eml"), "");
  EXPECT_EQ(cli::CheckConvertTarget("pdf"), "cannot convert to \"pdf\": use " + names);

  const std::string help = RunLodrix({"convert", "--help"}).out;
  for (const OutputFormatInfo& info : formats) {
    EXPECT_NE(help.find(std::string(info.name) + " "), std::string::npos) << info.name;
    EXPECT_NE(help.find(std::string(info.description)), std::string::npos) << info.name;
  }
  ScratchDir dir;
  const CommandResult unknown = RunLodrix({"convert", "--to", "ics", input}, {}, dir.path());
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.err.find("use " + names), std::string::npos) << unknown.err;
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// --- Embedded messages saved as .msg files ------------------------------------------------

TEST(ConvertTest, EmbeddedMessageIsSavedAsAnMsgFile) {
  ScratchDir dir;
  const CommandResult run =
      RunLodrix({"attachments", "--json", Sample("quarterly-review.msg"), "-o", dir.path()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json embedded = json::parse(run.out)["attachments"][1];
  EXPECT_EQ(embedded["kind"], "embedded");
  // Named after the message, with the extension added.
  const std::string saved = dir / "Re_ Room booking for 16 May.msg";
  EXPECT_EQ(embedded["saved_as"], saved);
  EXPECT_EQ(MsgSubject(saved), u"Re: Room booking for 16 May");
  // The listing reports the bytes that were saved.
  EXPECT_EQ(embedded["size"], fs::file_size(saved));
  EXPECT_GT(fs::file_size(saved), 0u);
}

// --embedded eml: the embedded message is written by the EML writer instead.
TEST(ConvertTest, EmbeddedMessageIsSavedAsAnEmlFileOnRequest) {
  ScratchDir dir;
  const CommandResult run = RunLodrix({"attachments", "--json", "--embedded", "eml",
                                       Sample("quarterly-review.msg"), "-o", dir.path()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string saved = dir / "Re_ Room booking for 16 May.eml";
  EXPECT_EQ(json::parse(run.out)["attachments"][1]["saved_as"], saved);
  EXPECT_EQ(LoadMessageFile(saved, MessageFormat::kEml)->GetSubject(),
            u"Re: Room booking for 16 May");
  // The data attachment beside it is saved as it always is.
  EXPECT_TRUE(fs::exists(dir / "quarterly-agenda.txt"));
  EXPECT_EQ(RunLodrix({"attachments", "--embedded", "eml", Sample("winmail.dat")}).exit_code, 2)
      << "--embedded needs -o";
  // Only the formats that read back as a message.
  ScratchDir other;
  EXPECT_EQ(RunLodrix({"attachments", "--embedded", "txt", Sample("quarterly-review.msg"), "-o",
                       other.path()})
                .exit_code,
            2);
  EXPECT_TRUE(fs::is_empty(other.path()));
}

// Over the corpus: every embedded message that `attachments -o` saves is a non-empty file
// that opens as an .msg file.
TEST(ConvertTest, EmbeddedMessagesOfTheCorpusOpenAsMsg) {
  const fs::path corpus = LODRIX_CORPUS_DIR;
  for (const char* folder : {"msg", "tnef", "eml"}) {
    if (!fs::is_directory(corpus / folder)) GTEST_SKIP() << "no corpus at " << corpus;
  }
  ScratchDir out;
  const CommandResult run =
      RunLodrix({"attachments", "--json", "-r", "-j", "2", "msg", "tnef", "eml", "-o", out.path()},
                {}, corpus.string());
  EXPECT_EQ(run.exit_code, 0) << run.err.substr(0, 2000);
  int embedded = 0;
  for (const std::string& line : Lines(run.out)) {
    const json record = json::parse(line);
    if (!record["ok"].get<bool>()) continue;
    for (const json& attachment : record["attachments"]) {
      if (attachment["kind"] != "embedded") continue;
      ++embedded;
      const std::string where = record["file"].get<std::string>() + " [" +
                                std::to_string(attachment["index"].get<int>()) + "]";
      ASSERT_TRUE(attachment["saved_as"].is_string()) << where;
      const std::string saved = attachment["saved_as"];
      EXPECT_GT(fs::file_size(saved), 0u) << where;
      try {
        TKXMSGFile msg;
        msg.LoadFromFile(saved);
      } catch (const std::exception& e) {
        ADD_FAILURE() << where << ": " << e.what();
      }
    }
  }
  EXPECT_GT(embedded, 0);
}

}  // namespace
}  // namespace kx::test
