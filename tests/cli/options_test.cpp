// Exit status, usage errors, format choice, parallel and recursive runs.
#include <filesystem>
#include <string>

#include "cli_runner.h"
#include "gtest/gtest.h"
#include "nlohmann/json.hpp"
#include "tests/support/tnef_builder.h"

namespace kx::test {
namespace {

using nlohmann::json;

// Status 2 is kept for bad arguments, while a file that cannot be read gives 1, so a script can
// tell the two apart. The operand x is there only so that, in the cases that have it, the missing
// file is not itself the error.
TEST(OptionsTest, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},                                         // no command
      {"frobnicate", "x"},                        // unknown command
      {"show"},                                   // no file
      {"show", "--no-such-option", "x"},          // unknown option
      {"show", "--format", "pdf", "x"},           // unknown format
      {"show", "-j", "0", "x"},                   // no workers
      {"show", "--ansi-codepage", "70000", "x"},  // out of range
      {"show", "--ansi-codepage", "12345", "x"},  // not a code page we can convert
      {"body", "--html", "--rtf", "x"},           // one body at a time
      {"attachments", "--force", "x"},            // --force without -o
      {"bench", "--repeat", "0", "x"},            // no passes
  };
  for (const auto& args : cases) {
    const CommandResult run = RunLodrix(args);
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    EXPECT_EQ(run.exit_code, 2) << joined << "\n" << run.out << run.err;
    // Nothing may reach stdout on a usage error, so a program reading the output through a pipe
    // does not take an error text for data.
    EXPECT_TRUE(run.out.empty()) << joined;
  }
}

TEST(OptionsTest, HelpAndVersionSucceed) {
  const CommandResult version = RunLodrix({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // The search ends after "0.", so a new minor version does not touch this test but a new major
  // one does.
  EXPECT_NE(version.out.find("lodrix 0."), std::string::npos) << version.out;
  // With --help a command succeeds without a file, although show alone is a usage error in the
  // test above.
  for (const char* command : {"show", "props", "attachments", "body", "bench"}) {
    const CommandResult help = RunLodrix({command, "--help"});
    EXPECT_EQ(help.exit_code, 0) << command;
    EXPECT_NE(help.out.find("--format"), std::string::npos) << command;
  }
  const CommandResult help = RunLodrix({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* command : {"show", "props", "attachments", "body", "bench"}) {
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
  }
}

// A file that fails is reported with the library's text; the others are still shown and
// the status is 1.
TEST(OptionsTest, FailedFileGivesOneAndOthersAreStillRead) {
  ScratchDir dir;
  const std::string missing = dir / "missing.msg";
  const std::string good = SamplesDir() + "/quarterly-review.eml";
  const CommandResult run = RunLodrix({"show", "--json", missing, good});
  EXPECT_EQ(run.exit_code, 1);
  // The path appears twice because the command puts it in front of a library text that already
  // names it. The JSON error below holds the library text alone.
  EXPECT_EQ(run.err, "lodrix: " + missing + ": File " + missing + " is not found.\n");
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u);
  const json failed = json::parse(lines[0]);
  EXPECT_EQ(failed["file"], missing);
  EXPECT_EQ(failed["ok"], false);
  EXPECT_EQ(failed["error"], "File " + missing + " is not found.");
  // Fields that could not be read are null. For attachments this differs from an empty list, which
  // would say that a message was read and has none.
  EXPECT_TRUE(failed["subject"].is_null());
  EXPECT_TRUE(failed["attachments"].is_null());
  EXPECT_EQ(json::parse(lines[1])["ok"], true);
}

TEST(OptionsTest, EveryCommandReportsAMissingFileWithOne) {
  for (const char* command : {"show", "props", "attachments", "body", "bench"}) {
    const CommandResult run = RunLodrix({command, "/nonexistent/file.msg"});
    EXPECT_EQ(run.exit_code, 1) << command;
    // rfind with position 0 can match only at the very start and gives 0 there, so this is a test
    // of the prefix; the reason that follows it is left open.
    EXPECT_EQ(run.err.rfind("lodrix: /nonexistent/file.msg: ", 0), 0u) << command << run.err;
  }
}

TEST(OptionsTest, FormatIsJudgedFromContentOrForced) {
  ScratchDir dir;
  // A TNEF stream under an .eml name is still read as TNEF.
  WriteBytes(dir / "looks-like.eml", ReadBytes(SamplesDir() + "/winmail.dat"));
  const CommandResult detected = RunLodrix({"show", "--json", dir / "looks-like.eml"});
  ASSERT_EQ(detected.exit_code, 0) << detected.err;
  EXPECT_EQ(json::parse(detected.out)["format"], "tnef");

  // Forced to .msg, the TNEF stream is no compound file.
  const CommandResult forced =
      RunLodrix({"show", "--json", "--format", "msg", dir / "looks-like.eml"});
  EXPECT_EQ(forced.exit_code, 1);
  const json record = json::parse(forced.out);
  // The record names the format asked for, and there is no return to detection: the same bytes
  // were read as TNEF just above but fail here.
  EXPECT_EQ(record["format"], "msg");
  EXPECT_EQ(record["ok"], false);
  EXPECT_NE(forced.err.find("is not valid file (compound storage)"), std::string::npos)
      << forced.err;
}

TEST(OptionsTest, DirectoriesNeedRecursiveAndAreWalkedSorted) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "b/deeper");
  std::filesystem::create_directories(dir / "a");
  const std::string tnef = ReadBytes(SamplesDir() + "/winmail.dat");
  // The files are written out of order, so the expected order below cannot come from the order of
  // creation.
  for (const char* name : {"b/deeper/3.dat", "a/2.dat", "1.dat", "b/4.dat"}) {
    WriteBytes(dir / name, tnef);
  }
  // Without -r a directory is a file that fails, with status 1, and not a usage error with status
  // 2.
  const CommandResult flat = RunLodrix({"show", dir.path()});
  EXPECT_EQ(flat.exit_code, 1);
  EXPECT_NE(flat.err.find("Is a directory"), std::string::npos) << flat.err;

  const CommandResult walked = RunLodrix({"show", "--json", "-r", dir.path()});
  ASSERT_EQ(walked.exit_code, 0) << walked.err;
  std::vector<std::string> files;
  for (const std::string& line : Lines(walked.out)) files.push_back(json::parse(line)["file"]);
  // The order goes by path and not by file name alone: by name 3.dat would come before 4.dat, but
  // in b the entry 4.dat sorts before deeper, so b/4.dat is listed first.
  EXPECT_EQ(files, (std::vector<std::string>{dir / "1.dat", dir / "a/2.dat", dir / "b/4.dat",
                                             dir / "b/deeper/3.dat"}));
}

// Parallel workers must not change a byte of the output, failures included.
TEST(OptionsTest, ParallelOutputEqualsSerialOutput) {
  ScratchDir dir;
  const std::string samples[] = {"quarterly-review.msg", "winmail.dat", "quarterly-review.eml"};
  // The samples take turns by i % 3, so neighbouring inputs differ in format. The two-digit prefix
  // makes the names unique and fixes their place in the sorted walk.
  for (int i = 0; i < 24; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d-%s", i, samples[i % 3].c_str());
    WriteBytes(dir / name, ReadBytes(SamplesDir() + "/" + samples[i % 3]));
  }
  // The file opens with the compound file signature but is only 108 bytes long, so reading it
  // fails. Its name sorts between 12-quarterly-review.msg and 13-winmail.dat, which puts the
  // failure in the middle of the run with good files on both sides.
  WriteBytes(dir / "13-broken.msg",
             std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(100, '\x7F'));
  for (const std::vector<std::string>& command : {std::vector<std::string>{"show"},
                                                  {"show", "--json"},
                                                  {"props", "--json"},
                                                  {"attachments", "--json"}}) {
    // The arguments are built from a fresh copy of the command for each run, so the serial and
    // parallel runs differ only in the value after -j.
    std::vector<std::string> serial_args = command;
    serial_args.insert(serial_args.end(), {"-r", "-j", "1", dir.path()});
    const CommandResult serial = RunLodrix(serial_args);
    EXPECT_EQ(serial.exit_code, 1) << command[0];  // the broken file
    for (const char* jobs : {"2", "5"}) {
      std::vector<std::string> parallel_args = command;
      parallel_args.insert(parallel_args.end(), {"-r", "-j", jobs, dir.path()});
      const CommandResult parallel = RunLodrix(parallel_args);
      EXPECT_EQ(parallel.exit_code, serial.exit_code) << command[0] << " -j " << jobs;
      // Output is compared whole, so results must be written in input order even when a later file
      // is finished before an earlier one.
      EXPECT_EQ(parallel.out, serial.out) << command[0] << " -j " << jobs;
      EXPECT_EQ(parallel.err, serial.err) << command[0] << " -j " << jobs;
    }
  }
}

// Saving from many files with the same attachment names numbers them in input order,
// whatever the number of workers.
TEST(OptionsTest, ParallelSavingNumbersNamesAsSerialSavingDoes) {
  ScratchDir inputs;
  // Each input holds an attachment of the same name whose content tells which input it came from,
  // so the number a saved file received can be traced back.
  for (int i = 0; i < 12; ++i) {
    TnefBuilder tnef;
    tnef.Version().SimpleAttachment("same.txt", "from file " + std::to_string(i));
    char name[16];
    // Padding to two digits keeps the walk in the order of i; without it 10.dat would sort before
    // 2.dat.
    std::snprintf(name, sizeof name, "%02d.dat", i);
    WriteBytes(inputs / name, tnef.Bytes());
  }
  ScratchDir serial_dir, parallel_dir;
  // Each run has a working directory of its own and a relative -o out. The printed paths are then
  // the same in both, and stdout can be compared directly.
  const CommandResult serial = RunLodrix(
      {"attachments", "-r", "-j", "1", inputs.path(), "-o", "out"}, {}, serial_dir.path());
  const CommandResult parallel = RunLodrix(
      {"attachments", "-r", "-j", "4", inputs.path(), "-o", "out"}, {}, parallel_dir.path());
  ASSERT_EQ(serial.exit_code, 0) << serial.err;
  ASSERT_EQ(parallel.exit_code, 0) << parallel.err;
  EXPECT_EQ(parallel.out, serial.out);
  // The first input keeps the plain name and later ones are numbered from there, so the twelfth,
  // with i = 11, becomes "same (11).txt".
  EXPECT_EQ(ReadBytes(serial_dir / "out/same.txt"), "from file 0");
  EXPECT_EQ(ReadBytes(serial_dir / "out/same (11).txt"), "from file 11");
  // This covers the numbers between the two checked above: each serial file must have a parallel
  // one of the same name and content.
  for (const auto& entry : std::filesystem::directory_iterator(serial_dir / "out")) {
    const std::string name = entry.path().filename();
    EXPECT_EQ(ReadBytes(parallel_dir / ("out/" + name)), ReadBytes(entry.path())) << name;
  }
}

}  // namespace
}  // namespace kx::test
