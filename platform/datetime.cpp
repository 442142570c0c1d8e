#include "platform/datetime.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/exception.h"

namespace kx {

namespace {

constexpr double kMsPerDay = 86400000.0;
// Days from 0001-01-01 to 1899-12-30, the origin of the automation date.
constexpr int64_t kDateDelta = 693593;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeUnixDelta = 11644473600LL;
// Automation date of 1970-01-01.
constexpr double kUnixEpochDate = 25569.0;

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Days since 0001-01-01 (proleptic Gregorian), day 0 = 0001-01-01.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // era*146097 + doe - 719468 counts from 1970-01-01; 719162 days lie between
  // 0001-01-01 and 1970-01-01.
  return era * 146097 + static_cast<int64_t>(doe) - 719468 + 719162;
}

void CivilFromDays(int64_t days_since_0001, int& year, int& month, int& day) {
  int64_t z = days_since_0001 - 719162 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

// Splits a date-time into whole days (relative to 1899-12-30) and milliseconds of the
// day. The automation date counts the fraction away from zero for dates before 1899, so
// -1.25 is 1899-12-29 06:00.
bool SplitDateTime(TDateTime value, int64_t& days, int64_t& ms) {
  if (!std::isfinite(value) || std::fabs(value) > 3000000.0) return false;
  int64_t total_ms = std::llround(value * kMsPerDay);
  days = total_ms / 86400000;
  ms = total_ms % 86400000;
  if (ms < 0) ms = -ms;
  return true;
}

// Milliseconds since 1899-12-30 00:00 on a plain time line. The automation date keeps
// the time of day as a positive fraction also before 1899 (-1.25 is 1899-12-29 06:00), so
// it is not linear below zero; arithmetic goes through this form.
bool ToLinearMs(TDateTime value, int64_t& linear) {
  int64_t days, ms;
  if (!SplitDateTime(value, days, ms)) return false;
  linear = days * 86400000LL + ms;
  return true;
}

TDateTime FromLinearMs(int64_t linear) {
  int64_t days = linear / 86400000LL;
  if (linear % 86400000LL < 0) --days;
  int64_t ms = linear - days * 86400000LL;
  return days >= 0 ? days + ms / kMsPerDay : days - ms / kMsPerDay;
}

constexpr int64_t kFileTimeOriginDays = 109205;  // 1601-01-01 to 1899-12-30
constexpr int64_t kMaxLinearMs = 2958466LL * 86400000LL;  // 10000-01-01

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return false;
  }
  out = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month),
                                          static_cast<unsigned>(day)) - kDateDelta);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& out) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999) {
    return false;
  }
  out = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) / kMsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime out;
  if (!TryEncodeDate(year, month, day, out)) throw EConvertError("Invalid argument to date encode");
  return out;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  TDateTime out;
  if (!TryEncodeTime(hour, minute, second, millisecond, out)) {
    throw EConvertError("Invalid argument to time encode");
  }
  return out;
}

TDateTime EncodeDateTime(const DateFields& f) {
  TDateTime date = EncodeDate(f.year, f.month, f.day);
  TDateTime time = EncodeTime(f.hour, f.minute, f.second, f.millisecond);
  return date >= 0 ? date + time : date - time;  // the fraction counts away from zero
}

DateFields DecodeDateTime(TDateTime value) {
  DateFields f;
  int64_t days, ms;
  if (!SplitDateTime(value, days, ms)) return f;
  int64_t abs_days = days + kDateDelta;
  if (abs_days < 0 || abs_days > 3652058) return f;
  CivilFromDays(abs_days, f.year, f.month, f.day);
  f.hour = static_cast<int>(ms / 3600000);
  f.minute = static_cast<int>(ms / 60000 % 60);
  f.second = static_cast<int>(ms / 1000 % 60);
  f.millisecond = static_cast<int>(ms % 1000);
  return f;
}

int DayOfWeek(TDateTime value) {
  int64_t days, ms;
  if (!SplitDateTime(value, days, ms)) return 1;
  // 1899-12-30 was a Saturday (7).
  int64_t d = ((days + 6) % 7 + 7) % 7;  // 0 = Sunday
  return static_cast<int>(d) + 1;
}

int LocalOffsetMinutesAt(int64_t unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return 0;
  return static_cast<int>(local.tm_gmtoff / 60);
}

int CurrentLocalOffsetMinutes() { return LocalOffsetMinutesAt(static_cast<int64_t>(std::time(nullptr))); }

TDateTime FileTimeToDateTime(uint64_t file_time, bool& ok) {
  int64_t linear = static_cast<int64_t>(file_time / 10000ULL) - kFileTimeOriginDays * 86400000LL;
  ok = linear < kMaxLinearMs;
  return ok ? FromLinearMs(linear) : 0;
}

uint64_t DateTimeToFileTime(TDateTime value) {
  int64_t linear;
  if (!ToLinearMs(value, linear)) return 0;
  int64_t since_1601 = linear + kFileTimeOriginDays * 86400000LL;
  return since_1601 < 0 ? 0 : static_cast<uint64_t>(since_1601) * 10000ULL;
}

TDateTime FileTimeToLocalDateTime(uint64_t file_time) {
  if (file_time / 10000ULL >= static_cast<uint64_t>(kMaxLinearMs + kFileTimeOriginDays * 86400000LL)) {
    return 0;
  }
  int64_t linear = static_cast<int64_t>(file_time / 10000ULL) - kFileTimeOriginDays * 86400000LL;
  const int64_t unix_seconds = static_cast<int64_t>(file_time / 10000000ULL) - kFileTimeUnixDelta;
  linear += LocalOffsetMinutesAt(unix_seconds) * 60000LL;
  // Outside years 1..9999 there is no date-time to give.
  if (linear >= kMaxLinearMs || linear < -693593LL * 86400000LL) return 0;
  return FromLinearMs(linear);
}

uint64_t LocalDateTimeToFileTime(TDateTime value) {
  int64_t linear;
  if (!ToLinearMs(value, linear)) return 0;
  // The offset that applies at that local time: take the offset at the instant the value
  // would be if it were UTC, then correct once (right across DST edges but for the hour
  // that does not exist).
  int64_t guess = linear / 1000 - static_cast<int64_t>(kUnixEpochDate) * 86400;
  int offset = LocalOffsetMinutesAt(guess);
  offset = LocalOffsetMinutesAt(guess - offset * 60);
  int64_t since_1601 = linear - offset * 60000LL + kFileTimeOriginDays * 86400000LL;
  return since_1601 < 0 ? 0 : static_cast<uint64_t>(since_1601) * 10000ULL;
}

std::string FormatDateTimeText(TDateTime value) {
  DateFields f = DecodeDateTime(value);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour,
                f.minute, f.second);
  return buf;
}

std::string FormatDateTimeIso(TDateTime value) {
  std::string text = FormatDateTimeText(value);
  text[10] = 'T';
  return text;
}

TDateTime Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  int offset = LocalOffsetMinutesAt(ts.tv_sec);
  int64_t linear = (static_cast<int64_t>(ts.tv_sec) + offset * 60LL) * 1000 + ts.tv_nsec / 1000000 +
                   static_cast<int64_t>(kUnixEpochDate) * 86400000LL;
  return FromLinearMs(linear);
}

}  // namespace kx
