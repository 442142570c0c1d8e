/*
 * Holds one value of several kinds and converts it to numbers, Booleans, dates and strings. The
 * factories set kind_ together with the matching alternative of v_, and the accessors and
 * conversions check kind_ before they take that alternative out. Strings of both widths share one
 * route to a number: narrowed if need be, trimmed, then parsed whole, with EVariantError raised
 * when nothing fits. Empty converts as 0, whereas Null raises, except that both give empty text.
 */
#include "platform/variant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/ansi.h"
#include "platform/exception.h"

namespace kx {

namespace {

// Bytes and Text return references, so a value of another kind needs an empty string that outlives
// the call.
const std::string kNoBytes;
const std::u16string kNoText;

// Being noreturn, it can end a switch case without a break; the kNull cases below rely on that not
// to run into kInt.
[[noreturn]] void ConversionFailed(VarKind from, const char* to) {
  throw EVariantError(std::string("Could not convert variant of type (") + VarKindName(from) +
                      ") into type (" + to + ")");
}

// Cuts control characters as well as spaces at both ends: " 42\r\n" gives "42". The unsigned
// comparison keeps bytes from 0x80 up, which a signed char would make negative.
std::string Trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

bool ParseInt64(const std::string& s, int64_t& out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  // The whole string must be used up, so "12abc" fails, as does a number beyond 64 bits, for which
  // strtoll sets errno.
  if (errno != 0 || end != s.c_str() + s.size()) return false;
  out = v;
  return true;
}

// Locale-independent: numbers in value texts and files always use "." for decimals.
bool ParseDouble(const std::string& s, double& out) {
  if (s.empty()) return false;
  // strtod would also take "inf", "nan" and hexadecimal such as "0x10"; allowing only these
  // characters rejects them beforehand.
  for (char c : s) {
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' ||
          c == 'e' || c == 'E')) {
      return false;
    }
  }
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(s.c_str(), &end);
  // Characters that pass the filter can still be no number: "2024-13-01" stops after "2024" and
  // fails here. "1e999" fails with ERANGE.
  if (end != s.c_str() + s.size() || errno == ERANGE) return false;
  out = v;
  return true;
}

// The 8-bit form of a string value, for parsing numbers out of it.
std::string StringForParsing(const Variant& v) {
  return Trimmed(v.Kind() == VarKind::kBytes ? v.Bytes() : NarrowAnsi(v.Text()));
}

int32_t RoundToInt32(double d, VarKind from) {
  if (!std::isfinite(d)) ConversionFailed(from, "Integer");
  // 2.5 gives 2 and 3.5 gives 4. The range is checked after rounding, so 2147483647.4 still fits
  // while 2147483647.5 rounds up to 2147483648 and raises.
  double r = std::nearbyint(d);  // to nearest, ties to even
  if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max()) {
    throw EVariantError("Overflow while converting variant of type (" +
                        std::string(VarKindName(from)) + ") into type (Integer)");
  }
  return static_cast<int32_t>(r);
}

}  // namespace

const char* VarKindName(VarKind kind) {
  switch (kind) {
    case VarKind::kEmpty: return "Empty";
    case VarKind::kNull: return "Null";
    case VarKind::kInt: return "Integer";
    case VarKind::kDouble: return "Double";
    case VarKind::kCurrency: return "Currency";
    case VarKind::kDate: return "Date";
    case VarKind::kBool: return "Boolean";
    case VarKind::kBytes: return "String";
    case VarKind::kText: return "OleStr";
  }
  return "Unknown";
}

// Null and Empty both leave v_ at its default; kind_ alone tells them apart.
Variant Variant::Null() {
  Variant v;
  v.kind_ = VarKind::kNull;
  return v;
}

Variant Variant::FromInt(int32_t value) {
  Variant v;
  v.kind_ = VarKind::kInt;
  v.v_ = value;
  return v;
}

Variant Variant::FromDouble(double value) {
  Variant v;
  v.kind_ = VarKind::kDouble;
  v.v_ = value;
  return v;
}

// The amount is kept as a count of ten-thousandths: 12345 stands for 1.2345.
Variant Variant::FromCurrencyRaw(int64_t scaled_by_10000) {
  Variant v;
  v.kind_ = VarKind::kCurrency;
  v.v_ = scaled_by_10000;
  return v;
}

Variant Variant::FromDate(TDateTime value) {
  Variant v;
  v.kind_ = VarKind::kDate;
  v.v_ = value;
  return v;
}

Variant Variant::FromBool(bool value) {
  Variant v;
  v.kind_ = VarKind::kBool;
  v.v_ = value;
  return v;
}

Variant Variant::FromBytes(std::string bytes) {
  Variant v;
  v.kind_ = VarKind::kBytes;
  v.v_ = std::move(bytes);
  return v;
}

Variant Variant::FromText(std::u16string text) {
  Variant v;
  v.kind_ = VarKind::kText;
  v.v_ = std::move(text);
  return v;
}

const std::string& Variant::Bytes() const {
  return kind_ == VarKind::kBytes ? std::get<std::string>(v_) : kNoBytes;
}

const std::u16string& Variant::Text() const {
  return kind_ == VarKind::kText ? std::get<std::u16string>(v_) : kNoText;
}

int64_t Variant::CurrencyRaw() const {
  return kind_ == VarKind::kCurrency ? std::get<int64_t>(v_) : 0;
}

// Counts bytes for kBytes but UTF-16 units for kText, so the same text can have two lengths.
size_t Variant::StringLength() const {
  if (kind_ == VarKind::kBytes) return std::get<std::string>(v_).size();
  if (kind_ == VarKind::kText) return std::get<std::u16string>(v_).size();
  return 0;
}

int32_t Variant::ToInt() const {
  switch (kind_) {
    case VarKind::kEmpty: return 0;
    case VarKind::kNull: ConversionFailed(kind_, "Integer");
    case VarKind::kInt: return std::get<int32_t>(v_);
    case VarKind::kDouble:
    case VarKind::kDate: return RoundToInt32(std::get<double>(v_), kind_);
    // A raw 25000 becomes 2.5 and then 2, by the same rounding as a Double.
    case VarKind::kCurrency: return RoundToInt32(static_cast<double>(CurrencyRaw()) / 10000.0, kind_);
    case VarKind::kBool: return std::get<bool>(v_) ? -1 : 0;
    case VarKind::kBytes:
    case VarKind::kText: {
      std::string s = StringForParsing(*this);
      int64_t i;
      // Going through double loses nothing here: integers too large for it to hold exactly are far
      // outside the int32_t range and raise anyway.
      if (ParseInt64(s, i)) return RoundToInt32(static_cast<double>(i), kind_);
      double d;
      // Reached by texts such as "2.5" or "1e3", and by integers too long for ParseInt64, which
      // then raise the overflow error.
      if (ParseDouble(s, d)) return RoundToInt32(d, kind_);
      ConversionFailed(kind_, "Integer");
    }
  }
  ConversionFailed(kind_, "Integer");
}

double Variant::ToDouble() const {
  switch (kind_) {
    case VarKind::kEmpty: return 0;
    case VarKind::kNull: ConversionFailed(kind_, "Double");
    case VarKind::kInt: return std::get<int32_t>(v_);
    case VarKind::kDouble:
    case VarKind::kDate: return std::get<double>(v_);
    case VarKind::kCurrency: return static_cast<double>(CurrencyRaw()) / 10000.0;
    case VarKind::kBool: return std::get<bool>(v_) ? -1 : 0;
    case VarKind::kBytes:
    case VarKind::kText: {
      double d;
      if (ParseDouble(StringForParsing(*this), d)) return d;
      ConversionFailed(kind_, "Double");
    }
  }
  ConversionFailed(kind_, "Double");
}

bool Variant::ToBool() const {
  if (kind_ == VarKind::kBool) return std::get<bool>(v_);
  if (kind_ == VarKind::kBytes || kind_ == VarKind::kText) {
    std::string s = StringForParsing(*this);
    // Lowercased first, so "TRUE" and "True" match too. Other strings count as numbers: "0.0" is
    // false, "2" is true and "yes" raises.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s == "true") return true;
    if (s == "false") return false;
    double d;
    if (ParseDouble(s, d)) return d != 0;
    ConversionFailed(kind_, "Boolean");
  }
  if (kind_ == VarKind::kNull) ConversionFailed(kind_, "Boolean");
  return ToDouble() != 0;
}

TDateTime Variant::ToDate() const {
  if (kind_ == VarKind::kBytes || kind_ == VarKind::kText) {
    std::string s = StringForParsing(*this);
    int y, mo, d, h = 0, mi = 0, se = 0;
    char tail;
    // Three fields are enough: "2024-01-05" leaves the time at 0, and "2024-01-05 10:30" leaves
    // only the seconds at 0. Text after the matched part is ignored.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%*1[ T]%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se,
                    &tail) >= 3) {
      TDateTime date, time;
      if (TryEncodeDate(y, mo, d, date) && TryEncodeTime(h, mi, se, 0, time)) {
        // Before day 0 the fraction still counts away from zero, so the time is subtracted: day -1
        // at 06:00 is -1.25, not -0.75.
        return date >= 0 ? date + time : date - time;
      }
    }
    double v;
    // A string can also hold the day number itself, such as "45000.5".
    if (ParseDouble(s, v)) return v;
    ConversionFailed(kind_, "Date");
  }
  if (kind_ == VarKind::kNull) ConversionFailed(kind_, "Date");
  return ToDouble();
}

std::string FormatDouble(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Catches negative zero too, which would otherwise print as "-0".
  if (value == 0) return "0";
  char buf[40];
  // Fifteen digits hide binary rounding noise: the sum 0.1 + 0.2 prints as "0.3". Values that
  // differ only beyond them give the same text.
  std::snprintf(buf, sizeof buf, "%.15g", value);
  return buf;
}

std::string FormatCurrency(int64_t scaled) {
  bool negative = scaled < 0;
  // Negated as unsigned because the lowest int64_t has no positive counterpart.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  std::string text = std::to_string(magnitude / 10000);
  uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    char buf[8];
    // Padded to four digits to keep leading zeros: 10050 splits into 1 and 50, giving "0050", then
    // "005" and "1.005".
    std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(fraction));
    std::string digits = buf;
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return negative ? "-" + text : text;
}

std::u16string Variant::ToText() const {
  // Widens char by char, which is right only for ASCII; kBytes values therefore go through
  // WidenAnsi instead.
  auto ascii = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
  switch (kind_) {
    case VarKind::kEmpty:
    case VarKind::kNull: return {};
    case VarKind::kInt: return ascii(std::to_string(std::get<int32_t>(v_)));
    case VarKind::kDouble: return ascii(FormatDouble(std::get<double>(v_)));
    case VarKind::kCurrency: return ascii(FormatCurrency(CurrencyRaw()));
    case VarKind::kDate: return ascii(FormatDateTimeText(std::get<double>(v_)));
    case VarKind::kBool: return std::get<bool>(v_) ? u"-1" : u"0";
    case VarKind::kBytes: return WidenAnsi(std::get<std::string>(v_));
    case VarKind::kText: return std::get<std::u16string>(v_);
  }
  return {};
}

std::string Variant::ToAnsi() const {
  // Returned as stored, so bytes do not make a round trip through UTF-16 that could change them.
  if (kind_ == VarKind::kBytes) return std::get<std::string>(v_);
  return NarrowAnsi(ToText());
}

bool Variant::operator==(const Variant& other) const {
  // No conversion takes place: an Integer 1 and a Double 1.0 differ, and so do a Date and a Double
  // holding the same number. A Double NaN does not equal itself.
  return kind_ == other.kind_ && v_ == other.v_;
}

}  // namespace kx
