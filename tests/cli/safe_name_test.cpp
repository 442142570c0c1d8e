/*
 * Checks how a UTF-16 name of any content becomes one UTF-8 path component of bounded length, and
 * how a counter is then put into such a name. The two functions are tested apart, by exact
 * results.
 */
#include <string>

#include "cli/safe_save.h"
#include "gtest/gtest.h"

namespace kx::cli {
namespace {

struct NameCase {
  std::u16string name;
  std::string expected;
};

TEST(SafeFileNameTest, HostileNamesBecomeOneHarmlessComponent) {
  // The name with a NUL needs its explicit length of 9, since a string built from the bare literal
  // would end at the NUL after "a".
  const NameCase cases[] = {
      {u"report.pdf", "report.pdf"},
      {u"../../x", "x"},
      {u"/etc/passwd", "passwd"},
      {u"..\\..\\windows\\win.ini", "win.ini"},
      {u"dir/", "attachment-4"},
      {std::u16string(u"a\0b\nc.txt", 9), "abc.txt"},
      {u"tab\there\x1B[31m.txt", "tabhere[31m.txt"},
      {u".", "attachment-4"},
      {u"..", "attachment-4"},
      {u"...", "attachment-4"},
      {u"", "attachment-4"},
      {u"   ", "attachment-4"},
      {u".bashrc", "_bashrc"},
      {u"trailing dots... ", "trailing dots"},
      {u"CON", "_CON"},
      {u"con.txt", "_con.txt"},
      {u"Lpt1.log", "_Lpt1.log"},
      {u"COM10.txt", "COM10.txt"},
      {u"console.txt", "console.txt"},
      {u"a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h"},
      {u"invoice\u202Efdp.exe", "invoicefdp.exe"},
      {u"Z\u00FCrich \u2013 notes.txt", "Z\xC3\xBCrich \xE2\x80\x93 notes.txt"},
  };
  for (const NameCase& c : cases) {
    // The second argument counts from zero and shows only when nothing usable is left of the name:
    // 3 gives "attachment-4".
    EXPECT_EQ(SafeFileName(c.name, 3), c.expected);
  }
}

TEST(SafeFileNameTest, LongNamesAreCutKeepingTheExtension) {
  const std::string name = SafeFileName(std::u16string(300, u'x') + u".pdf", 0);
  // The limit includes the extension: 196 "x" and the 4 bytes of ".pdf" remain.
  EXPECT_EQ(name.size(), 200u);
  EXPECT_TRUE(name.ends_with(".pdf"));
  // Multi-byte characters are never split.
  const std::string umlauts = SafeFileName(std::u16string(150, u'\u00FC'), 0);
  // The limit counts UTF-8 bytes, not characters: 150 two-byte characters make 300 bytes, of which
  // 100 characters fit.
  EXPECT_EQ(umlauts.size(), 200u);
  EXPECT_EQ(umlauts.substr(198), "\xC3\xBC");
}

TEST(NumberedFileNameTest, NumberGoesBeforeTheExtension) {
  EXPECT_EQ(NumberedFileName("name.ext", 1), "name (1).ext");
  // Only the part after the last dot counts as the extension.
  EXPECT_EQ(NumberedFileName("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(NumberedFileName("README", 3), "README (3)");
  EXPECT_EQ(NumberedFileName("_bashrc", 1), "_bashrc (1)");
}

}  // namespace
}  // namespace kx::cli
