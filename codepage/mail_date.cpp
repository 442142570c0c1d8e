// The Internet mail date text: writing a "Date:" header and reading one back.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "codepage/codecs.h"
#include "platform/ascii.h"
#include "platform/datetime.h"

namespace kx {

namespace {

constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr const char* kFullMonthNames[12] = {"january",   "february", "march",    "april",
                                             "may",       "june",     "july",     "august",
                                             "september", "october",  "november", "december"};
constexpr const char* kFullDayNames[7] = {"sunday",   "monday", "tuesday", "wednesday",
                                          "thursday", "friday", "saturday"};

constexpr int64_t kMsPerDay = 86400000;
// Days from 1899-12-30 (day 0 of a date-time) to 1970-01-01, and the first day after
// 9999-12-31 and the day of 0001-01-01 on the same count.
constexpr int64_t kUnixEpochDays = 25569;
constexpr int64_t kDaysTo10000 = 2958466;
constexpr int64_t kDaysToYear1 = -693593;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// A run of at most nine digits as a number; -1 for anything else.
int Number(std::string_view s) {
  if (!AllDigits(s) || s.size() > 9) return -1;
  int value = 0;
  for (char c : s) value = value * 10 + (c - '0');
  return value;
}

// The word, which may be an abbreviation of at least three letters, begins the name.
bool AbbreviatesName(std::string_view word, const char* name) {
  const std::string_view full(name);
  if (word.size() < 3 || word.size() > full.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (LowerAscii(word[i]) != full[i]) return false;
  }
  return true;
}

// 1..12 for an English month name or its abbreviation in any letter case, else 0.
int MonthOfWord(std::string_view word) {
  for (int i = 0; i < 12; ++i) {
    if (AbbreviatesName(word, kFullMonthNames[i])) return i + 1;
  }
  return 0;
}

bool IsDayName(std::string_view word) {
  for (const char* name : kFullDayNames) {
    if (AbbreviatesName(word, name)) return true;
  }
  return false;
}

// The words of a date text: comments (nested, with quoted pairs) are dropped, and blanks,
// control characters and commas separate words. A date has at most seven words; a few
// more are kept so that a trailing zone after stray words is still seen.
constexpr int kMaxDateWords = 10;
struct DateWords {
  std::string_view word[kMaxDateWords];
  int count = 0;
};

DateWords SplitDateWords(std::string_view text) {
  DateWords words;
  size_t start = std::string_view::npos;
  int depth = 0;
  const auto end_word = [&](size_t at) {
    if (start == std::string_view::npos) return;
    if (words.count < kMaxDateWords) words.word[words.count++] = text.substr(start, at - start);
    start = std::string_view::npos;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (depth > 0) {
      if (c == '\\') {
        ++i;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      }
      continue;
    }
    if (c == '(') {
      end_word(i);
      depth = 1;
    } else if (static_cast<unsigned char>(c) <= 0x20 || c == ',') {
      end_word(i);
    } else if (start == std::string_view::npos) {
      start = i;
    }
  }
  end_word(text.size());
  return words;
}

// "+hhmm", "-hhmm", and the shorter "+hmm", "+hh", "+h" and "+hh:mm" that real mail
// carries, as minutes east of Greenwich. False when the text is none of them.
bool NumericZone(std::string_view word, int& minutes) {
  if (word.size() < 2 || (word[0] != '+' && word[0] != '-')) return false;
  const int sign = word[0] == '-' ? -1 : 1;
  std::string_view digits = word.substr(1);
  int hours, mins = 0;
  if (const size_t colon = digits.find(':'); colon != std::string_view::npos) {
    hours = Number(digits.substr(0, colon));
    mins = Number(digits.substr(colon + 1));
  } else if (digits.size() >= 3 && digits.size() <= 4) {
    hours = Number(digits.substr(0, digits.size() - 2));
    mins = Number(digits.substr(digits.size() - 2));
  } else if (digits.size() <= 2) {
    hours = Number(digits);
  } else {
    return false;
  }
  if (hours < 0 || hours > 99 || mins < 0 || mins > 59) return false;
  minutes = sign * (hours * 60 + mins);
  return true;
}

// The zone of a date as minutes east of Greenwich. Universal time, the North American
// zone names, and (as the mail standard asks, since their sign was long given the wrong
// way round) military letters and any other name count as Greenwich; so does a date
// without a zone. A name followed by an offset ("GMT+0100") takes the offset.
int ZoneMinutes(std::string_view word) {
  int minutes = 0;
  if (NumericZone(word, minutes)) return minutes;
  size_t letters = 0;
  while (letters < word.size() && IsLetter(word[letters])) ++letters;
  if (letters < word.size() && NumericZone(word.substr(letters), minutes)) return minutes;
  struct Named {
    const char* name;
    int minutes;
  };
  static constexpr Named kNames[] = {{"est", -300}, {"edt", -240}, {"cst", -360}, {"cdt", -300},
                                     {"mst", -420}, {"mdt", -360}, {"pst", -480}, {"pdt", -420}};
  if (letters == 3 && letters == word.size()) {
    for (const Named& named : kNames) {
      if (LowerAscii(word[0]) == named.name[0] && LowerAscii(word[1]) == named.name[1] &&
          LowerAscii(word[2]) == named.name[2]) {
        return named.minutes;
      }
    }
  }
  return 0;
}

// "hh:mm" or "hh:mm:ss" (a fraction of the second is ignored); false for anything else.
bool ReadTime(std::string_view word, int& hour, int& minute, int& second) {
  const size_t first = word.find(':');
  if (first == std::string_view::npos) return false;
  hour = Number(word.substr(0, first));
  std::string_view rest = word.substr(first + 1);
  const size_t second_colon = rest.find(':');
  minute = Number(rest.substr(0, second_colon));
  second = 0;
  if (second_colon != std::string_view::npos) {
    std::string_view seconds = rest.substr(second_colon + 1);
    seconds = seconds.substr(0, seconds.find('.'));
    second = Number(seconds);
  }
  return hour >= 0 && minute >= 0 && second >= 0;
}

int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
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

namespace {

std::string FormatMailDateWith(TDateTime value, const std::string& zone) {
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
  text += zone;
  return text;
}

}  // namespace

std::string FormatMailDate(TDateTime value) { return FormatMailDateWith(value, TimeZoneText()); }

std::string FormatMailDateInZone(TDateTime value, int offset_minutes) {
  const int magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  return FormatMailDateWith(value, (offset_minutes < 0 ? "-" : "+") + ZeroPad(magnitude / 60, 2) +
                                       ZeroPad(magnitude % 60, 2));
}

int MonthFromName(std::string_view name) {
  for (int i = 0; i < 12; ++i) {
    if (name == kMonthNames[i]) return i + 1;
  }
  return 0;
}

TDateTime ParseMailDate(std::string_view text) {
  const DateWords words = SplitDateWords(text);
  int at = 0;
  if (at < words.count && IsDayName(words.word[at])) ++at;
  if (words.count - at < 3) return 0;

  // Day and month, also the other way round ("Mar 10 2006", as some programs write).
  int day = Number(words.word[at]);
  int month = MonthOfWord(words.word[at + 1]);
  if (day < 0 || month == 0) {
    month = MonthOfWord(words.word[at]);
    day = Number(words.word[at + 1]);
  }
  if (day < 0 || month == 0) return 0;
  at += 2;

  // Year and time; the C library's form puts the time before the year.
  std::string_view year_word = words.word[at];
  std::string_view time_word = at + 1 < words.count ? words.word[at + 1] : std::string_view();
  if (year_word.find(':') != std::string_view::npos) std::swap(year_word, time_word);
  int year = Number(year_word);
  if (year < 0) return 0;
  // Two-digit years of old mail: 00-49 are 2000-2049, 50-99 are 1950-1999; three-digit
  // years count from 1900.
  if (year_word.size() == 2) {
    year += year < 50 ? 2000 : 1900;
  } else if (year_word.size() == 3) {
    year += 1900;
  }
  at += 2;

  // A zone written straight after the time ("13:40:00+0100").
  std::string_view zone_word;
  if (const size_t sign = time_word.find_first_of("+-"); sign != std::string_view::npos) {
    zone_word = time_word.substr(sign);
    time_word = time_word.substr(0, sign);
  }
  int hour = 0, minute = 0, second = 0;
  if (!ReadTime(time_word, hour, minute, second)) return 0;
  if (zone_word.empty() && at < words.count) zone_word = words.word[at];
  // A leap second is shown as the second before it.
  if (second == 60) second = 59;

  // Fields that form no date or time raise the platform's conversion error.
  TDateTime unused;
  if (!TryEncodeDate(year, month, day, unused)) EncodeDate(year, month, day);
  if (!TryEncodeTime(hour, minute, second, 0, unused)) EncodeTime(hour, minute, second, 0);

  // The instant in milliseconds since 1899-12-30 00:00 UTC, then as local time by the
  // zone rules of that instant.
  const int64_t days = static_cast<int64_t>(EncodeDate(year, month, day));
  const int64_t utc = days * kMsPerDay + ((hour * 60LL + minute) * 60 + second) * 1000 -
                      ZoneMinutes(zone_word) * 60000LL;
  const int64_t unix_seconds = FloorDiv(utc, 1000) - kUnixEpochDays * 86400;
  const int64_t local = utc + LocalOffsetMinutesAt(unix_seconds) * 60000LL;
  const int64_t local_days = FloorDiv(local, kMsPerDay);
  if (local_days < kDaysToYear1 || local_days >= kDaysTo10000) return 0;
  const double fraction = static_cast<double>(local - local_days * kMsPerDay) / kMsPerDay;
  // Days before 1899-12-30 are negative while their time of day still counts forward.
  return local_days >= 0 ? static_cast<double>(local_days) + fraction
                         : static_cast<double>(local_days) - fraction;
}

}  // namespace kx
