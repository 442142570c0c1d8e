// ZeroPad, the zone text and the Internet mail date, written and read.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "codepage/codecs.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "tests/support/scoped_environment.h"

namespace kx {
namespace {

using test::ScopedTimeZone;

TEST(ZeroPadTest, Cases) {
  // The width is a minimum: 123 in width 2 is not cut, and a width of zero or less adds nothing.
  // The sign counts towards it, so -5 in width 4 gets two zeros.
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

// The sign in a TZ string is the reverse of the one in mail: XST-1 lies one hour east of Greenwich
// and gives +0100, XST8 gives -0800. A zero offset is written as GMT.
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

// The fields are local time in the zone of the case, so the clock is printed unchanged and only
// the zone text follows tz. Hours, minutes and seconds are padded to two digits; the day and the
// year are not, as 987 shows.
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

// Matching is exact, and 0 means no month, which is why the numbers start at 1. ParseMailDate does
// accept "feb" and "February", so that tolerance has to come from its side and not from this
// function.
TEST(MonthFromNameTest, ExactEnglishNames) {
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(MonthFromName(names[i]), i + 1);
  for (const char* other : {"jan", "JAN", "January", "Ja", "", "Mai"}) {
    EXPECT_EQ(MonthFromName(other), 0) << other;
  }
}

// The local time of a parsed date, as value text.
std::string LocalText(const char* tz, const char* date) {
  // The zone object lives until the returned string is built, so parsing and formatting both run
  // under the same zone.
  ScopedTimeZone zone(tz);
  return FormatDateTimeText(ParseMailDate(date));
}

TEST(ParseMailDateTest, GivesTheInstantInLocalTime) {
  // The offset is subtracted to reach Greenwich: 13:04:05 +0300 is 10:04:05, and 19:59 CST (-0600)
  // falls on the next day at 01:59. Two-digit years below 50 belong to 2000 and the others to
  // 1900; three-digit years are added to 1900, so 101 is 2001. The three-digit offset -600 means
  // six hours.
  const struct {
    const char* text;
    const char* utc;  // the instant, as local time in a process on Greenwich time
  } cases[] = {
      {"Tue, 1 Feb 2005 13:04:05 +0300", "2005-02-01 10:04:05"},
      {"Tue, 1 Feb 2005 13:04:05 -0800 (PST)", "2005-02-01 21:04:05"},
      {"Wed, 2 Oct 2019 15:12:25 +0500", "2019-10-02 10:12:25"},
      {"Fri, 04 Dec 2026 09:05:03 +0130", "2026-12-04 07:35:03"},
      {"Sat, 1 Jan 2000 00:30:00 +0100", "1999-12-31 23:30:00"},  // across a year
      {"Sat, 1 Jan 1800 06:00:00 GMT", "1800-01-01 06:00:00"},
      {"Mon, 1 Jan 1800 00:00:00 +0100", "1799-12-31 23:00:00"},  // before 1899 too
      // No weekday, full and lower-case month names, blanks and commas anywhere.
      {"6 Mar 2006 00:00:00 +0000", "2006-03-06 00:00:00"},
      {"1 February 2005 13:04:05 +0000", "2005-02-01 13:04:05"},
      {"Tuesday, 1 feb 2005 13:04:05 +0000", "2005-02-01 13:04:05"},
      {"Tue,   1 Feb 2005    13:04:05 GMT", "2005-02-01 13:04:05"},
      {"Tue,1 Feb 2005 13:04:05 +0000", "2005-02-01 13:04:05"},
      // Two- and three-digit years.
      {"Wed, 20 Dec 95 19:59 CST", "1995-12-21 01:59:00"},
      {"Sat, 1 Jan 49 00:00:00 +0000", "2049-01-01 00:00:00"},
      {"Sun, 1 Jan 50 00:00:00 +0000", "1950-01-01 00:00:00"},
      {"Mon, 1 Jan 00 12:00:00 +0000", "2000-01-01 12:00:00"},
      {"Fri, 1 Jan 101 12:00:00 +0000", "2001-01-01 12:00:00"},
      // No seconds, a fraction of a second, a leap second.
      {"Tue, 1 Feb 2005 09:30 -0700", "2005-02-01 16:30:00"},
      {"Tue, 1 Feb 2005 09:30:10.250 +0000", "2005-02-01 09:30:10"},
      {"Sat, 31 Dec 2016 23:59:60 +0000", "2016-12-31 23:59:59"},
      // Zone names; military letters and other names are Greenwich.
      {"Tue, 1 Feb 2005 13:04:05 UT", "2005-02-01 13:04:05"},
      {"Tue, 1 Feb 2005 13:04:05 UTC", "2005-02-01 13:04:05"},
      {"Tue, 1 Feb 2005 13:04:05 EST", "2005-02-01 18:04:05"},
      {"Tue, 1 Feb 2005 13:04:05 edt", "2005-02-01 17:04:05"},
      {"Tue, 1 Feb 2005 13:04:05 CDT", "2005-02-01 18:04:05"},
      {"Tue, 1 Feb 2005 13:04:05 MST", "2005-02-01 20:04:05"},
      {"Tue, 1 Feb 2005 13:04:05 MDT", "2005-02-01 19:04:05"},
      {"Tue, 1 Feb 2005 13:04:05 PDT", "2005-02-01 20:04:05"},
      {"Tue, 1 Feb 2005 13:04:05 Z", "2005-02-01 13:04:05"},
      {"Tue, 1 Feb 2005 13:04:05 A", "2005-02-01 13:04:05"},
      {"Tue, 1 Feb 2005 13:04:05 CEST", "2005-02-01 13:04:05"},
      {"Tue, 1 Feb 2005 13:04:05 -0000", "2005-02-01 13:04:05"},
      {"Tue, 1 Feb 2005 13:04:05", "2005-02-01 13:04:05"},  // no zone: Greenwich
      // Zones as other programs write them.
      {"Mon, 21 Aug 95 13:30:57 -600", "1995-08-21 19:30:57"},
      {"Fri Mar 10 2006 13:40:00 GMT+0100", "2006-03-10 12:40:00"},
      {"Tue, 1 Feb 2005 13:04:05 +05:30", "2005-02-01 07:34:05"},
      {"Tue, 1 Feb 2005 13:04:05+0200", "2005-02-01 11:04:05"},
      // Comments, also between the time and the zone, nested and with quoted pairs.
      {"Wed, 20 Sep 1995 00:19:00 (EDT) -0400", "1995-09-20 04:19:00"},
      {"Thu, 13 Feb 1969 23:32 -0330 (Newfoundland Time)", "1969-02-14 03:02:00"},
      {"(x (y\\)) z) Tue, 1 Feb 2005 13:04:05 +0100 (CET)", "2005-02-01 12:04:05"},
      // Month before the day, and the C library's order.
      {"Feb 1 2005 13:04:05 +0000", "2005-02-01 13:04:05"},
      {"Tue Feb  1 13:04:05 2005", "2005-02-01 13:04:05"},
  };
  // Under UTC0 local time equals Greenwich time, so the result can be compared with the instant
  // directly.
  for (const auto& c : cases) EXPECT_EQ(LocalText("UTC0", c.text), c.utc) << c.text;
}

TEST(ParseMailDateTest, LocalTimeFollowsTheZoneRulesOfTheInstant) {
  // Central European time: +1 in winter, +2 in summer, whatever the date is today.
  const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
  // The zone string starts summer time on the last Sunday of March and ends it on the last Sunday
  // of October, so noon at Greenwich reads 13:00 in January and 14:00 in July.
  EXPECT_EQ(LocalText(kCentralEurope, "Mon, 15 Jan 2024 12:00:00 +0000"), "2024-01-15 13:00:00");
  EXPECT_EQ(LocalText(kCentralEurope, "Mon, 15 Jul 2024 12:00:00 +0000"), "2024-07-15 14:00:00");
  // The same instant written in two zones reads the same.
  EXPECT_EQ(LocalText(kCentralEurope, "Mon, 15 Jul 2024 05:00:00 -0700"), "2024-07-15 14:00:00");
  // 15:12:25 +0500 is 10:12:25 at Greenwich, and XST5 lies five hours west of it.
  EXPECT_EQ(LocalText("XST5", "Wed, 2 Oct 2019 15:12:25 +0500"), "2019-10-02 05:12:25");
}

// Text without the shape of a date and time yields 0.0 and does not raise; a missing time or an
// unknown month name is enough. Callers have to check for zero.
TEST(ParseMailDateTest, TextThatIsNoDateGivesZero) {
  ScopedTimeZone zone("UTC0");
  for (const char* text :
       {"", "Tue", "Tue, ", "Tue, 1 Feb", "Tue, 1 Feb 2005", "6 Mar 2006 +0100", "Whenever", "<HR>",
        "Tue, 1 Foo 2005 13:04:05 +0000", "Tue, 1 Feb 2005 13:xx:05 +0000",
        "Tue, 1 Feb 2005 13 +0000", "16 May 2016 at 09:30:32 GMT+1", "2005-02-01 13:04:05",
        "Tue, x Feb 2005 13:04:05", "Tue, 1 Feb 20x5 13:04:05", "Tue, 1 Feb 1234567890 1:2:3"}) {
    EXPECT_EQ(ParseMailDate(text), 0.0) << text;
  }
}

// Here the shape is right but a field is out of range, and that raises where shapeless text gives
// zero. A four-digit 0000 is taken literally, unlike the two-digit 00 that means 2000.
TEST(ParseMailDateTest, FieldsThatFormNoDateOrTimeRaise) {
  ScopedTimeZone zone("UTC0");
  for (const char* text : {"Tue, 31 Feb 2005 13:04:05", "Tue, 0 Feb 2005 13:04:05",
                           "Tue, 1 Feb 2005 24:00:00 +0000", "Tue, 1 Feb 2005 12:60:00 +0000",
                           "Tue, 1 Feb 0000 12:00:00 +0000", "Tue, 1 Feb 99999 1:2:3 x"}) {
    EXPECT_THROW(ParseMailDate(text), EConvertError) << text;
  }
}

// The fields are valid, but applying the offset leaves the years 1 to 9999: 00:30 +0100 on the
// first day falls into the year before, and 23:30 -0100 on the last day into year 10000. With
// +0100 that last day becomes 22:30 and stays inside.
TEST(ParseMailDateTest, InstantsOutsideTheCalendarGiveZero) {
  ScopedTimeZone zone("UTC0");
  EXPECT_EQ(ParseMailDate("Mon, 1 Jan 0001 00:30:00 +0100"), 0.0);
  EXPECT_EQ(ParseMailDate("Fri, 31 Dec 9999 23:30:00 -0100"), 0.0);
  EXPECT_NE(ParseMailDate("Fri, 31 Dec 9999 23:30:00 +0100"), 0.0);
}

// The zone must stay the same for both calls, since writing labels local time with it and reading
// converts back to it. The milliseconds are 0 because the mail text carries whole seconds, and the
// comparison allows for rounding in the fraction of a day.
TEST(MailDateTest, WrittenTextReadsBack) {
  ScopedTimeZone zone("XST-2");
  const TDateTime value = EncodeDateTime({2013, 6, 30, 18, 7, 59, 0});
  EXPECT_DOUBLE_EQ(ParseMailDate(FormatMailDate(value)), value);
}

}  // namespace
}  // namespace kx
