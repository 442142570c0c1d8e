// ZeroPad, the zone text and the Internet mail date, written and read.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "codepage/codecs.h"
#include "platform/datetime.h"
#include "platform/exception.h"

namespace kx {
namespace {

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) {
      old_ = old;
      had_ = true;
    }
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

TEST(ZeroPadTest, Cases) {
  const struct {
    int number, width;
    const char* text;
  } cases[] = {
      {5, 2, "05"},   {12, 2, "12"},  {123, 2, "123"}, {0, 2, "00"},
      {7, 0, "7"},    {7, -3, "7"},   {7, 4, "0007"},
      {-5, 4, "00-5"},  // the zeros go in front of the sign
      {-5, 2, "-5"},
  };
  for (const auto& c : cases) EXPECT_EQ(ZeroPad(c.number, c.width), c.text);
}

TEST(TimeZoneTextTest, FollowsTheProcessZone) {
  const struct {
    const char* tz;
    const char* text;
  } cases[] = {
      {"UTC0", "GMT"},
      {"XST-1", "+0100"},
      {"XST-5:30", "+0530"},
      {"XST-5:45", "+0545"},
      {"XST3:30", "-0330"},
      {"XST8", "-0800"},
      {"XST-14", "+1400"},
  };
  for (const auto& c : cases) {
    ScopedTimeZone zone(c.tz);
    EXPECT_EQ(TimeZoneText(), c.text) << c.tz;
  }
}

TEST(FormatMailDateTest, Cases) {
  const struct {
    const char* tz;
    DateFields when;
    const char* text;
  } cases[] = {
      {"XST-1", {2026, 12, 4, 9, 5, 3, 0}, "Fri, 4 Dec 2026 09:05:03 +0100"},
      {"UTC0", {2005, 2, 1, 13, 4, 5, 0}, "Tue, 1 Feb 2005 13:04:05 GMT"},
      {"XST5", {1999, 12, 31, 23, 59, 59, 0}, "Fri, 31 Dec 1999 23:59:59 -0500"},
      {"UTC0", {2024, 2, 29, 0, 0, 0, 0}, "Thu, 29 Feb 2024 00:00:00 GMT"},
      {"UTC0", {987, 7, 13, 1, 2, 3, 0}, "Fri, 13 Jul 987 01:02:03 GMT"},
  };
  for (const auto& c : cases) {
    ScopedTimeZone zone(c.tz);
    EXPECT_EQ(FormatMailDate(EncodeDateTime(c.when)), c.text);
  }
}

TEST(MonthFromNameTest, ExactEnglishNames) {
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(MonthFromName(names[i]), i + 1);
  for (const char* other : {"jan", "JAN", "January", "Ja", "", "Mai"}) {
    EXPECT_EQ(MonthFromName(other), 0) << other;
  }
}

TEST(ParseMailDateTest, ReadsTheWallClockTimeAsWritten) {
  const struct {
    const char* text;
    DateFields when;
  } cases[] = {
      {"Tue, 1 Feb 2005 13:04:05 +0300", {2005, 2, 1, 13, 4, 5, 0}},
      {"Tue, 1 Feb 2005 13:04:05 -0800 (PST)", {2005, 2, 1, 13, 4, 5, 0}},
      {"Tue,   1 Feb 2005 13:04:05 GMT", {2005, 2, 1, 13, 4, 5, 0}},
      {"Fri, 04 Dec 2026 09:05:03 +0100", {2026, 12, 4, 9, 5, 3, 0}},
      // No blank after the seconds: the seconds token is empty.
      {"Tue, 1 Feb 2005 13:04:05", {2005, 2, 1, 13, 4, 0, 0}},
      // Numbers that do not read count as 0.
      {"Tue, 1 Feb 2005 13:xx:05 +0000", {2005, 2, 1, 13, 0, 5, 0}},
      {"Tue, 1 Feb 2005 13 +0000", {2005, 2, 1, 0, 0, 13, 0}},  // hours and minutes miss ":"
      {"Sat, 1 Jan 1800 06:00:00 GMT", {1800, 1, 1, 6, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const TDateTime value = ParseMailDate(c.text);
    const DateFields f = DecodeDateTime(value);
    EXPECT_EQ(f.year, c.when.year) << c.text;
    EXPECT_EQ(f.month, c.when.month) << c.text;
    EXPECT_EQ(f.day, c.when.day) << c.text;
    EXPECT_EQ(f.hour, c.when.hour) << c.text;
    EXPECT_EQ(f.minute, c.when.minute) << c.text;
    EXPECT_EQ(f.second, c.when.second) << c.text;
  }
}

TEST(ParseMailDateTest, WithoutCommaBlankTheResultIsZero) {
  for (const char* text : {"1 Feb 2005 13:04:05", "", "Tue,1 Feb 2005 13:04:05", "Tue"}) {
    EXPECT_EQ(ParseMailDate(text), 0.0) << text;
  }
}

TEST(ParseMailDateTest, FieldsThatFormNoDateOrTimeRaise) {
  for (const char* text : {"Tue, 1 feb 2005 13:04:05 +0000", "Tue, 31 Feb 2005 13:04:05",
                           "Tue, 1 Feb 2005 24:00:00 +0000", "Tue, 1 Feb 2005 12:60:00 +0000",
                           "Tue, 1 Feb 0 12:00:00 +0000", "Tue, ", "Tue, 1 Feb",
                           "Tue, 1 Feb 99999 1:2:3 x"}) {
    EXPECT_THROW(ParseMailDate(text), EConvertError) << text;
  }
}

TEST(MailDateTest, WrittenTextReadsBack) {
  ScopedTimeZone zone("XST-2");
  const TDateTime value = EncodeDateTime({2013, 6, 30, 18, 7, 59, 0});
  EXPECT_DOUBLE_EQ(ParseMailDate(FormatMailDate(value)), value);
}

}  // namespace
}  // namespace kx
