// The Internet mail date text: writing a "Date:" header and reading one back.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "codepage/codecs.h"
#include "codepage/decimal.h"

namespace kx {

namespace {

constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A decimal integer, optionally signed; anything else (an empty token included) is 0.
int IntegerOrZero(std::string_view s) {
  bool ok = false;
  const int32_t value = ParseDecimal(s, ok);
  return ok ? value : 0;
}

// Takes the text before the next `separator` off the front of `rest`, dropping the
// separator too. Without a separator the token is empty and `rest` stays as it is.
std::string_view NextToken(std::string_view& rest, char separator) {
  const size_t at = rest.find(separator);
  if (at == std::string_view::npos) return {};
  const std::string_view token = rest.substr(0, at);
  rest.remove_prefix(at + 1);
  return token;
}

}  // namespace

std::string ZeroPad(int number, int width) {
  std::string text = std::to_string(number);
  if (width > 0 && text.size() < static_cast<size_t>(width)) {
    text.insert(0, static_cast<size_t>(width) - text.size(), '0');
  }
  return text;
}

std::string TimeZoneText() {
  // The zone's bias is the number of minutes to add to local time to get UTC.
  const int bias = -CurrentLocalOffsetMinutes();
  if (bias == 0) return "GMT";
  if (bias < 0) return "+" + ZeroPad(-bias / 60, 2) + ZeroPad(-bias % 60, 2);
  return "-" + ZeroPad(bias / 60, 2) + ZeroPad(bias % 60, 2);
}

std::string FormatMailDate(TDateTime value) {
  const DateFields f = DecodeDateTime(value);
  const int weekday = DayOfWeek(value);
  std::string text;
  if (weekday >= 1 && weekday <= 7) text += kDayNames[weekday - 1];
  text += ", ";
  text += std::to_string(f.day);
  text += ' ';
  if (f.month >= 1 && f.month <= 12) text += kMonthNames[f.month - 1];
  text += ' ';
  text += std::to_string(f.year);
  text += ' ';
  text += ZeroPad(f.hour, 2);
  text += ':';
  text += ZeroPad(f.minute, 2);
  text += ':';
  text += ZeroPad(f.second, 2);
  text += ' ';
  text += TimeZoneText();
  return text;
}

int MonthFromName(std::string_view name) {
  for (int i = 0; i < 12; ++i) {
    if (name == kMonthNames[i]) return i + 1;
  }
  return 0;
}

TDateTime ParseMailDate(std::string_view text) {
  const size_t comma = text.find(", ");
  if (comma == std::string_view::npos) return 0;
  std::string_view rest = text.substr(comma + 2);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);

  const int day = IntegerOrZero(NextToken(rest, ' '));
  const int month = MonthFromName(NextToken(rest, ' '));
  const int year = IntegerOrZero(NextToken(rest, ' '));
  const int hour = IntegerOrZero(NextToken(rest, ':'));
  const int minute = IntegerOrZero(NextToken(rest, ':'));
  const int second = IntegerOrZero(NextToken(rest, ' '));

  const TDateTime date = EncodeDate(year, month, day);
  const TDateTime time = EncodeTime(hour, minute, second, 0);
  // Days before 1899-12-30 are negative while their time of day still counts forward, so
  // the time is taken off rather than added there.
  return date < 0 ? date - time : date + time;
}

}  // namespace kx
