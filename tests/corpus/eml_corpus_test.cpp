// The real-world .eml files of the shared corpus: every one loads without an exception
// escaping, and for a sample of them the well-known fields are compared with what Python's
// `email` package reads (tests/corpus/eml_oracle.py, run as a black box). The reader's
// rules differ from Python's in known ways (no MIME nesting in the tree, enclosed
// messages kept whole as attachments, named text parts taken as attachments, iso-8859-1
// read as windows-1252 as mail clients do, ...), so the comparison reports agreement per
// field instead of failing on each difference; it fails only when agreement falls below
// the level these rules give on this corpus.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kxmsg/eml_reader.h"
#include "platform/ansi.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "tests/support/corpus_files.h"
#include "tests/support/scoped_environment.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  for (const fs::path& path : test::CorpusFiles("eml")) files.push_back(path.string());
  return files;
}

TEST(EmlCorpus, EveryFileLoads) {
  const std::vector<std::string> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << LODRIX_CORPUS_DIR;
  for (const std::string& file : files) {
    TKXEMLFile reader;
    try {
      reader.LoadFromFile(file);
    } catch (const Exception& e) {
      ADD_FAILURE() << file << ": " << e.Message();
      continue;
    }
    // Every value reads as text, and attachments are reachable.
    for (const auto& node : reader.Properties()) (void)node->GetValueText();
    const int count = reader.Properties().GetAttachmentCount();
    for (int i = 0; i < count; ++i) EXPECT_NE(reader.Properties().GetAttachment(i), nullptr);
  }
}

// Header fields of named corpus files as mail clients show them: the date as the instant
// it names, every recipient with name and address, names and subjects with every
// character.
struct HeaderFields {
  const char* file;
  const char* date;  // local time on Greenwich time; "" for no date
  std::u16string sender, to, cc, bcc, subject;
};

TEST(EmlCorpus, HeaderFieldsOfNamedFiles) {
  if (CorpusFiles().empty()) GTEST_SKIP() << "no corpus at " << LODRIX_CORPUS_DIR;
  test::ScopedTimeZone zone("UTC0");
  test::ScopedAnsiCodePage code_page(65001);
  const HeaderFields cases[] = {
      // The zone of the date counts.
      {"asposenet__LinksSample.eml", "2019-10-02 10:12:25",
       u"\"Aspose Test\" <aspose.test18@gmail.com>", u"aspose.test19@gmail.com", u"", u"",
       u"Links"},
      // No weekday; recipients without names are kept by their addresses.
      {"asposejava__Attachments.eml", "2006-03-06 00:00:00", u"sender@sender.com",
       u"receiver1@receiver.com", u"receiver2@receiver.com", u"receiver3@receiver.com",
       u"test mail(Aspose.Email Evaluation)"},
      {"asposenet__InsertHeaders.eml", "2006-03-05 19:00:00", u"sender@sender.com",
       u"receiver1@receiver.com", u"receiver2@receiver.com", u"receiver3@receiver.com",
       u"test mail(Aspose.Email Evaluation)"},
      // A two-digit year, no seconds, a zone name; a bare local name in Cc.
      {"mime4j__simple.msg.eml", "1995-12-21 01:59:00", u"eryq@rhine.gsfc.nasa.gov",
       u"sitaram@selsvr.stx.com",
       u"johnson@killians.gsfc.nasa.gov;harvel@killians.gsfc.nasa.gov;eryq", u"",
       u"Request for Leave"},
      // Encoded words: names in every list, blanks between words gone across folds.
      {"mimetools__encoded.hdr.eml", "", u"\"Keith Moore\" <moore@cs.utk.edu>",
       u"\"Keld J\u00F8rn Simonsen\" <keld@dkuug.dk>",
       u"\"Andr\u00E9  Pirard\" <PIRARD@vm1.ulg.ac.be>", u"",
       u"If you can read this you understand the example... cool!"},
      {"flanker__russian-attachment-yahoo.eml", "2012-06-29 12:06:37",
       u"Bob <mailboxaddr1234567@yahoo.com>", u"bob@example.com", u"", u"", u"Hello"},
  };
  for (const HeaderFields& c : cases) {
    SCOPED_TRACE(c.file);
    TKXEMLFile reader;
    ASSERT_NO_THROW(reader.LoadFromFile((fs::path(LODRIX_CORPUS_DIR) / "eml" / c.file).string()));
    const TDateTime date = reader.GetMessageDate();
    EXPECT_EQ(date == 0 ? std::string() : FormatDateTimeText(date), c.date);
    EXPECT_EQ(reader.GetSenderName(), c.sender);
    EXPECT_EQ(reader.GetRecipientName(), c.to);
    EXPECT_EQ(reader.GetCC(), c.cc);
    EXPECT_EQ(reader.GetBCC(), c.bcc);
    EXPECT_EQ(reader.GetSubject(), c.subject);
  }
}

// Raw UTF-8 in a header is read as UTF-8, also where a length limit cut its last
// character in two.
TEST(EmlCorpus, RawUtf8HeaderTextIsUtf8) {
  if (CorpusFiles().empty()) GTEST_SKIP() << "no corpus at " << LODRIX_CORPUS_DIR;
  test::ScopedTimeZone zone("UTC0");
  test::ScopedAnsiCodePage code_page(65001);
  TKXEMLFile reader;
  reader.LoadFromFile(
      (fs::path(LODRIX_CORPUS_DIR) / "eml" / "flanker__russian-attachment-yahoo.eml").string());
  const TMSGProperty* attachment = reader.Properties().GetAttachment(0);
  ASSERT_NE(attachment, nullptr);
  const std::u16string name = Utf8ToUtf16(attachment->GetAttachmentFileName(0));
  EXPECT_TRUE(name.starts_with(u"\u041A\u0430\u0440\u0442\u0438\u043D\u043A\u0430 \u0441 "))
      << Utf16ToUtf8(name);
  EXPECT_TRUE(name.ends_with(u"\u0447\u0442\uFFFD")) << Utf16ToUtf8(name);
}

std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

struct Fields {
  std::string subject, sender;
  int attachments = 0;
  bool plain = false, html = false;
};

// Runs the oracle over the files; one line per file.
std::map<std::string, Fields> RunOracle(const std::vector<std::string>& files) {
  std::map<std::string, Fields> result;
  const std::string script = std::string(LODRIX_SOURCE_DIR) + "/tests/corpus/eml_oracle.py";
  for (size_t begin = 0; begin < files.size(); begin += 50) {
    std::string command = "/usr/bin/python3 '" + script + "'";
    for (size_t i = begin; i < std::min(files.size(), begin + 50); ++i) {
      command += " '" + files[i] + "'";
    }
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) continue;
    std::string output;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) output.append(buffer, got);
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
      std::vector<std::string> cells;
      std::stringstream cut(line);
      std::string cell;
      while (std::getline(cut, cell, '\t')) cells.push_back(cell);
      if (cells.size() != 6) continue;  // the oracle could not read the file
      Fields fields;
      fields.subject = Unhex(cells[1]);
      fields.sender = Unhex(cells[2]);
      fields.attachments = std::stoi(cells[3]);
      fields.plain = cells[4] == "1";
      fields.html = cells[5] == "1";
      result[cells[0]] = fields;
    }
  }
  return result;
}

std::string Trimmed(std::string text) {
  const auto blank = [](unsigned char c) { return c <= 0x20; };
  while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
  size_t start = 0;
  while (start < text.size() && blank(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

// Files that show how MIME parts are read, with what a mail client shows for them.
struct StructureCase {
  const char* file;
  std::vector<std::string> attachments;  // file names ("" for none), in order
  bool plain;
  bool html;
  std::vector<size_t> sizes = {};  // attachment data sizes, when checked
};

TEST(EmlCorpus, PartsAreReadAsMailClientsShowThem) {
  const fs::path dir = fs::path(LODRIX_CORPUS_DIR) / "eml";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << LODRIX_CORPUS_DIR;
  const StructureCase cases[] = {
      // A name parameter ends at its quote; the charset after it is not part of it.
      {"enmime__bin-attach.raw.eml", {"test.bin"}, true, false},
      // An unquoted boundary ends at its semicolon, so the parts are found.
      {"roundcube__mail0.eml", {"lines.txt", "lines_lf.txt"}, true, false, {13, 11}},
      // Content-Disposition's filename names the attachment; a named HTML part is one.
      {"emlparser__sample_mime_attachment_html.eml", {"test.html"}, true, false},
      {"enmime__unquoted-ctype-param-special.raw.eml", {"calendar.ics"}, false, false, {0}},
      // The body kind comes from Content-Type, not from the first bytes.
      {"asposenet__MainMessage.eml", {}, false, true},
      {"asposenet__Message.mhtml.eml", {}, false, true},
      // A part without Content-Type is plain text.
      {"enmime__missing-ctype.raw.eml", {}, true, true},
      // A message that is one image holds it as its attachment.
      {"enmime__attachment-only-no-disposition.raw.eml", {"favicon.jpg"}, false, false, {687}},
      // Body lines beginning with a blank stay body text; every part is found.
      {"asposenet__EmailWithAttandEmbedded.eml",
       {"image001.png", "image002.png", "TxtAttachmnet.txt"},
       true,
       true,
       {140647, 44513, 31}},
      // A 7bit attachment keeps its bytes and line ends.
      {"asposejava__Attachments.eml", {"License.txt"}, true, false, {27420}},
      {"flanker__enclosed-broken-body.eml", {"thanks.eml"}, true, false, {2515}},
      // Empty parts are empty attachments.
      {"mimekit__body.6.txt.eml",
       {"empty.gif", "empty.jpg", "document.txt"},
       true,
       true,
       {0, 0, 29}},
      {"mimekit__ukr.eml", {"winmail.dat"}, true, false, {9566}},
      // Inner preambles and epilogues are neither attachments nor the end of the message.
      {"mime4j__bluedot-postcard.msg.eml", {"bluedot.jpg"}, true, true, {4272}},
      {"flanker__message-external-body.eml",
       {"", "draft-ietf-http-authentication-00.txt"},
       true,
       false},
      // "Content-Transfer-Encoding:base64" keeps its first character.
      {"roundcube__attachment-gh9443.eml",
       {"Resized_20240427_200026(1).jpeg"},
       false,
       false,
       {873}},
  };
  for (const StructureCase& c : cases) {
    SCOPED_TRACE(c.file);
    TKXEMLFile reader;
    ASSERT_NO_THROW(reader.LoadFromFile((dir / c.file).string()));
    const TMSGProperties& root = reader.Properties();
    ASSERT_EQ(root.GetAttachmentCount(), static_cast<int>(c.attachments.size()));
    for (size_t i = 0; i < c.attachments.size(); ++i) {
      const TMSGProperty* container = root.GetAttachment(static_cast<int>(i));
      const TMSGProperty* name = container->SubProperties().FindProperty(0x3704001E, false, false);
      EXPECT_EQ(name == nullptr ? std::string() : Utf16ToUtf8(name->Value().ToText()),
                c.attachments[i]);
      if (i < c.sizes.size()) {
        const TMSGProperty* data =
            container->SubProperties().FindProperty(0x37010102, false, false);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->Value().Bytes().size(), c.sizes[i]) << i;
      }
    }
    EXPECT_EQ(!reader.GetBody().empty(), c.plain);
    EXPECT_EQ(!reader.GetHTMLBody().empty(), c.html);
  }
}

// message/rfc822 parts keep the enclosed message's bytes and are shown by its subject.
TEST(EmlCorpus, EnclosedMessagesAreNamedBySubject) {
  const fs::path file = fs::path(LODRIX_CORPUS_DIR) / "eml" / "mimetools__re-fwd.msg.eml";
  if (!fs::exists(file)) GTEST_SKIP() << "no corpus at " << LODRIX_CORPUS_DIR;
  TKXEMLFile reader;
  reader.LoadFromFile(file.string());
  const TMSGProperties& root = reader.Properties();
  ASSERT_EQ(root.GetAttachmentCount(), 1);
  const TMSGProperty* container = root.GetAttachment(0);
  const TMSGProperty* data = container->SubProperties().FindProperty(0x37010102, false, false);
  ASSERT_NE(data, nullptr);
  EXPECT_NE(data->Value().Bytes().find("Subject: Fwd: hello world"), std::string::npos);
  EXPECT_EQ(container->GetAttachmentDisplayName(0), "Fwd: hello world");
  EXPECT_EQ(container->SubProperties().FindProperty(0x3704001E, false, false), nullptr);
}

TEST(EmlCorpus, AgreesWithPythonsEmailPackageWhereTheRulesAllow) {
  const std::vector<std::string> all = CorpusFiles();
  if (all.empty()) GTEST_SKIP() << "no corpus at " << LODRIX_CORPUS_DIR;
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  std::vector<std::string> sample;
  for (size_t i = 0; i < all.size(); i += 3) sample.push_back(all[i]);
  const std::map<std::string, Fields> oracle = RunOracle(sample);
  if (oracle.empty()) GTEST_SKIP() << "the oracle gave no answer";

  const char* const kNames[] = {"subject", "sender", "attachments", "plain body", "html body"};
  int agree[5] = {0, 0, 0, 0, 0};
  std::map<std::string, std::vector<std::string>> differ;
  int compared = 0;
  for (const std::string& file : sample) {
    const auto found = oracle.find(file);
    if (found == oracle.end()) continue;
    const Fields& expected = found->second;
    TKXEMLFile reader;
    ASSERT_NO_THROW(reader.LoadFromFile(file)) << file;
    ++compared;
    const std::string subject = Utf16ToUtf8(reader.GetSubject());
    const std::string sender = Utf16ToUtf8(reader.GetSenderAddress());
    const bool same[5] = {
        Trimmed(subject) == Trimmed(expected.subject),
        sender == expected.sender,
        reader.Properties().GetAttachmentCount() == expected.attachments,
        !reader.GetBody().empty() == expected.plain,
        !reader.GetHTMLBody().empty() == expected.html,
    };
    const std::string name = fs::path(file).filename().string();
    for (int k = 0; k < 5; ++k) {
      if (same[k]) {
        ++agree[k];
      } else {
        differ[kNames[k]].push_back(name);
      }
    }
  }
  ASSERT_GT(compared, 0);
  std::ostringstream report;
  report << "compared " << compared << " files with Python's email package\n";
  for (int k = 0; k < 5; ++k) {
    report << "  " << kNames[k] << ": " << agree[k] << " agree";
    const auto& names = differ[kNames[k]];
    if (!names.empty()) {
      report << "; differ:";
      for (size_t i = 0; i < names.size() && i < 12; ++i) report << ' ' << names[i];
      if (names.size() > 12) report << " ...";
    }
    report << '\n';
  }
  std::printf("%s", report.str().c_str());
  RecordProperty("eml_oracle_report", report.str());
  // Mail as mail clients read it: subjects and senders agree for at least 97 % of the
  // files, attachment counts for 95 %, the body flags for 90 % (measured: 97.5 %, 97.0 %,
  // 96.5 %, 97.0 % and 99.5 %). The differences left are in the file comment.
  const double kLeast[5] = {0.97, 0.97, 0.95, 0.90, 0.90};
  for (int k = 0; k < 5; ++k) {
    EXPECT_GE(agree[k], static_cast<int>(kLeast[k] * compared)) << kNames[k];
  }
}

}  // namespace
}  // namespace kx
