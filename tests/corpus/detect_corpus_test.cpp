// What the format detection makes of every file of the corpus: each message of msg/, tnef/
// and eml/ is one of the three formats (a damaged .msg or TNEF file by its signature, as
// before), and what is no message (the Outlook archives of pst/, the mailboxes of mbox/,
// the text files beside the folders) fails with what it looks like.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "kxmsg/formats.h"
#include "tests/support/corpus_files.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

TEST(DetectCorpus, EveryMessageIsOfItsFolder) {
  const std::pair<const char*, MessageFormat> folders[] = {
      {"msg", MessageFormat::kMsg}, {"tnef", MessageFormat::kTnef}, {"eml", MessageFormat::kEml}};
  for (const auto& [folder, format] : folders) {
    const std::vector<fs::path> files = test::CorpusFiles(folder);
    if (files.empty()) GTEST_SKIP() << "no corpus at " << test::CorpusDir();
    for (const fs::path& file : files) {
      const FormatDetection detected = DetectFileFormat(file.string());
      EXPECT_EQ(detected, format) << file << ": " << detected.ErrorText(file.string());
    }
  }
}

TEST(DetectCorpus, FilesThatAreNoMessageSayWhatTheyAre) {
  if (test::CorpusFiles("pst").empty()) GTEST_SKIP() << "no corpus at " << test::CorpusDir();
  for (const fs::path& file : test::CorpusFiles("pst")) {
    EXPECT_EQ(DetectFileFormat(file.string()).LooksLike(), "an Outlook archive (.pst)") << file;
  }
  // What each named file is: a format, or (after "-") what the file looks like; "-" alone
  // is no message of any kind known.
  const std::map<std::string, std::string> named = {
      {"README.md", "-"},
      {"MANIFEST.tsv", "-"},
      // Two messages and more, each after a "From " line with its date.
      {"mbox/mime4j__mbox.rlug.mbox", "-an mbox mailbox"},
      {"mbox/tika__simple.mbox", "-an mbox mailbox"},
      // One message after its "From " line reads as that message.
      {"mbox/tika__multiline.mbox", "eml"},
      // One "From " line, then text without a header.
      {"mbox/tika__quoted.mbox", "-"},
      // The text "Hello World" under an .msg name.
      {"broken/msg/msgparserrs__bad_outlook.msg", "-"},
      // A TNEF stream with one byte of its signature changed: the TNEF reader would refuse
      // it too ("Invalid TNEF signature").
      {"broken/tnef/twtnef__badchecksum.tnef", "-"},
      // The other damaged files keep their signatures and load partially.
      {"broken/tnef/tnef__garbage-at-end.tnef", "tnef"},
      {"broken/msg/poi__clusterfuzz-testcase-minimized-POIHSMFFuzzer-4735011465854976.msg", "msg"},
  };
  for (const auto& [name, expected] : named) {
    const fs::path file = test::CorpusDir() / name;
    if (!fs::exists(file)) {
      ADD_FAILURE() << "missing " << file;
      continue;
    }
    const FormatDetection detected = DetectFileFormat(file.string());
    const std::string seen = detected.IsMessage() ? FormatName(detected.Format())
                                                  : "-" + std::string(detected.LooksLike());
    EXPECT_EQ(seen, expected) << name;
  }
}

}  // namespace
}  // namespace kx
