/*
 * Checks date conversions against fixed examples. A TDateTime counts days from 1899-12-30 with the
 * time of day as the fraction, while a file time counts 100 ns ticks from 1601-01-01 UTC. The zone
 * tests put a scope guard on the time zone, turn file times into local date values and compare the
 * formatted text, some of them converting back as well. Local results depend on the zone in force,
 * so a guard has to live as long as the conversions made under it.
 */
#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/exception.h"
#include "tests/support/scoped_environment.h"

namespace kx {
namespace {

using test::ScopedTimeZone;

TEST(DateTimeTest, EncodeAndDecodeCalendarFields) {
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_DOUBLE_EQ(EncodeDate(2000, 1, 1), 36526);
  EXPECT_DOUBLE_EQ(EncodeDate(1, 1, 1), -693593);
  EXPECT_DOUBLE_EQ(EncodeDate(9999, 12, 31), 2958465);
  EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  // Adding the two parts works because the day number is not negative; before day zero the
  // fraction counts the other way and EncodeDateTime is needed.
  DateFields f = DecodeDateTime(EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 58, 0));
  EXPECT_EQ(f.year, 2024);
  EXPECT_EQ(f.month, 2);
  EXPECT_EQ(f.day, 29);
  EXPECT_EQ(f.hour, 23);
  EXPECT_EQ(f.minute, 59);
  EXPECT_EQ(f.second, 58);
}

// The whole part picks the day and the fraction is read without its sign: -1.25 is day -1
// (1899-12-29) plus 0.25 of a day, 06:00. Plain addition would give -0.75, which means 1899-12-30
// 18:00.
TEST(DateTimeTest, DatesBefore1899KeepTheTimeAsAPositiveFraction) {
  DateFields f = DecodeDateTime(-1.25);
  EXPECT_EQ(f.year, 1899);
  EXPECT_EQ(f.month, 12);
  EXPECT_EQ(f.day, 29);
  EXPECT_EQ(f.hour, 6);
  EXPECT_DOUBLE_EQ(EncodeDateTime({1899, 12, 29, 6, 0, 0, 0}), -1.25);
}

TEST(DateTimeTest, InvalidFieldsRaise) {
  const int bad_dates[][3] = {{2023, 2, 29}, {2000, 13, 1}, {2000, 0, 1},
                              {2000, 1, 0},  {0, 1, 1},     {10000, 1, 1}};
  for (const auto& d : bad_dates) {
    EXPECT_THROW(EncodeDate(d[0], d[1], d[2]), EConvertError) << d[0] << "-" << d[1] << "-" << d[2];
  }
  // Each value is the first one past its range, so 24:00:00 is refused rather than carried into
  // the next day.
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 60, 0), EConvertError);
  try {
    EncodeDate(2001, 2, 29);
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Invalid argument to date encode");
  }
}

TEST(DateTimeTest, DayOfWeekSundayIsOne) {
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 4)), 6);  // a Friday
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 24)), 1);
}

TEST(DateTimeTest, FileTimeToLocalUsesTheZoneRulesOfTheInstant) {
  // 2020-07-01 12:00:00 and 2020-01-15 12:00:00 UTC.
  const uint64_t summer = 132380784000000000ull;
  const uint64_t winter = DateTimeToFileTime(EncodeDate(2020, 1, 15) + EncodeTime(12, 0, 0, 0));
  bool ok = false;
  EXPECT_EQ(FormatDateTimeText(FileTimeToDateTime(summer, ok)), "2020-07-01 12:00:00");
  EXPECT_TRUE(ok);
  {
    ScopedTimeZone tz("UTC");
    EXPECT_EQ(FormatDateTimeText(FileTimeToLocalDateTime(summer)), "2020-07-01 12:00:00");
    EXPECT_EQ(CurrentLocalOffsetMinutes(), 0);
  }
  // Local texts expected for the two noon UTC instants. Sydney has its summer time in January, so
  // it shows +10 hours in July and +11 in January.
  struct Case {
    const char* zone;
    const char* summer_text;
    const char* winter_text;
  };
  // Each date keeps the offset its own day had, whatever the date today.
  const Case cases[] = {
      {"Europe/Berlin", "2020-07-01 14:00:00", "2020-01-15 13:00:00"},
      {"America/New_York", "2020-07-01 08:00:00", "2020-01-15 07:00:00"},
      {"Australia/Sydney", "2020-07-01 22:00:00", "2020-01-15 23:00:00"},
      {"EST5", "2020-07-01 07:00:00", "2020-01-15 07:00:00"},  // no summer time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    ScopedTimeZone tz(c.zone);
    EXPECT_EQ(FormatDateTimeText(FileTimeToLocalDateTime(summer)), c.summer_text);
    EXPECT_EQ(FormatDateTimeText(FileTimeToLocalDateTime(winter)), c.winter_text);
    // The way back, which the writers take, uses the same rules.
    EXPECT_EQ(LocalDateTimeToFileTime(FileTimeToLocalDateTime(summer)), summer);
    // Compared tick for tick: 13:00 is 13/24 of a day, which has no exact binary fraction, so the
    // match depends on how the conversion rounds.
    EXPECT_EQ(LocalDateTimeToFileTime(FileTimeToLocalDateTime(winter)), winter);
  }
}

TEST(DateTimeTest, LocalTimesNextToAClockChangeMapBackToTheirInstant) {
  ScopedTimeZone tz("Europe/Berlin");
  // Summer time ended on 2020-10-25 at 01:00 UTC (03:00 local became 02:00). Local 02:30
  // happened twice (00:30 and 01:30 UTC) and is taken as the later one; the hours after
  // the change convert both ways.
  const TDateTime day = EncodeDate(2020, 10, 25);
  EXPECT_EQ(FormatDateTimeText(
                FileTimeToLocalDateTime(DateTimeToFileTime(day + EncodeTime(0, 30, 0, 0)))),
            "2020-10-25 02:30:00");
  // Hour 0 is left out because 00:30 UTC also reads 02:30 locally and would come back as 01:30
  // UTC, an hour late.
  for (int hour : {1, 2, 3}) {
    SCOPED_TRACE(hour);
    const uint64_t instant = DateTimeToFileTime(day + EncodeTime(hour, 30, 0, 0));
    EXPECT_EQ(LocalDateTimeToFileTime(FileTimeToLocalDateTime(instant)), instant);
  }
  // Summer time began on 2020-03-29 at 01:00 UTC (02:00 local became 03:00).
  EXPECT_EQ(FormatDateTimeText(FileTimeToLocalDateTime(
                DateTimeToFileTime(EncodeDate(2020, 3, 29) + EncodeTime(0, 30, 0, 0)))),
            "2020-03-29 01:30:00");
  // An hour after the previous instant the local clock is two hours further on, as 02:00 to 03:00
  // did not exist that day.
  EXPECT_EQ(FormatDateTimeText(FileTimeToLocalDateTime(
                DateTimeToFileTime(EncodeDate(2020, 3, 29) + EncodeTime(1, 30, 0, 0)))),
            "2020-03-29 03:30:00");
}

TEST(DateTimeTest, FileTimesThatDoNotConvertGiveZero) {
  ScopedTimeZone tz("UTC");
  EXPECT_EQ(FileTimeToLocalDateTime(0xFFFFFFFFFFFFFFFFull), 0);
  // 9999-12-31 23:30 UTC is still year 9999 in UTC but year 10000 one hour east.
  uint64_t late = DateTimeToFileTime(EncodeDate(9999, 12, 31) + EncodeTime(23, 30, 0, 0));
  EXPECT_NE(FileTimeToLocalDateTime(late), 0);
  // POSIX zone strings count hours west of Greenwich, so CET-1 lies one hour east of UTC.
  ScopedTimeZone east("CET-1");
  EXPECT_EQ(FileTimeToLocalDateTime(late), 0);
  // Zero as input is a valid instant, the start of 1601; only a zero result stands for failure.
  EXPECT_EQ(FormatDateTimeText(FileTimeToLocalDateTime(0)), "1601-01-01 01:00:00");
}

// The zone guards that tests lean on: local time follows each nested zone and comes back
// when the scope ends, including to no TZ at all.
TEST(DateTimeTest, LocalOffsetFollowsNestedZonesAndComesBack) {
  // Unsetting TZ first gives the outer zone guard a known state to return to, whatever the
  // environment held.
  test::ScopedEnvironment no_zone("TZ", std::nullopt);
  {
    ScopedTimeZone utc("UTC0");
    EXPECT_EQ(CurrentLocalOffsetMinutes(), 0);
    {
      ScopedTimeZone east("XST-2");
      EXPECT_EQ(CurrentLocalOffsetMinutes(), 120);
    }
    EXPECT_EQ(CurrentLocalOffsetMinutes(), 0);
    EXPECT_STREQ(std::getenv("TZ"), "UTC0");
  }
  EXPECT_EQ(std::getenv("TZ"), nullptr);
}

TEST(DateTimeTest, FileTimeRoundTripsBefore1899) {
  // This is day -72987 at 18:30, held as about -72987.7708. Taken as a plain offset from day zero
  // it would read 1700-02-28 05:30.
  uint64_t ft = DateTimeToFileTime(EncodeDateTime({1700, 3, 1, 18, 30, 0, 0}));
  bool ok;
  EXPECT_EQ(FormatDateTimeText(FileTimeToDateTime(ft, ok)), "1700-03-01 18:30:00");
}

TEST(DateTimeTest, TextForms) {
  TDateTime v = EncodeDate(2005, 2, 1) + EncodeTime(13, 4, 5, 0);
  EXPECT_EQ(FormatDateTimeText(v), "2005-02-01 13:04:05");
  EXPECT_EQ(FormatDateTimeIso(v), "2005-02-01T13:04:05");
}

}  // namespace
}  // namespace kx
