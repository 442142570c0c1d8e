// Date and time: the OLE automation date (days since 1899-12-30, time of day as the
// fraction), calendar fields, FILETIME and the local time zone of the process (TZ).
#pragma once

#include <cstdint>
#include <string>

namespace kx {

using TDateTime = double;

struct DateFields {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Raise EConvertError ("Invalid argument to date encode" / "... time encode") for fields
// that form no valid date (years 1..9999) or time (hour 0..23, ...).
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& out);
TDateTime EncodeDateTime(const DateFields& fields);

// Calendar fields of a date-time (a date-time outside years 1..9999 gives zeros).
DateFields DecodeDateTime(TDateTime value);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Minutes to add to UTC to get local time now (east of Greenwich is positive).
int CurrentLocalOffsetMinutes();
// The same for a given UTC instant, by the zone's rules on that day.
int LocalOffsetMinutesAt(int64_t unix_seconds);

// FILETIME (100 ns ticks since 1601-01-01 UTC) to a local date-time, by the zone rules of
// that instant: a summer date keeps its summer offset whenever it is read, so the same
// instant gives the same local time all year. A FILETIME that does not convert, or whose
// local year is beyond 9999, gives 0.
TDateTime FileTimeToLocalDateTime(uint64_t file_time);
// A local date-time back to a FILETIME (UTC), by the zone rules of that instant; the
// inverse of FileTimeToLocalDateTime.
uint64_t LocalDateTimeToFileTime(TDateTime value);
// UTC date-time <-> FILETIME without any zone.
TDateTime FileTimeToDateTime(uint64_t file_time, bool& ok);
uint64_t DateTimeToFileTime(TDateTime value);

// "yyyy-mm-dd hh:nn:ss": the value text of a date-time.
std::string FormatDateTimeText(TDateTime value);
// "yyyy-mm-ddThh:nn:ss": ISO 8601 without zone.
std::string FormatDateTimeIso(TDateTime value);

// The current local date-time.
TDateTime Now();

}  // namespace kx
