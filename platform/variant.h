// kx::Variant: the tagged value held by a property node.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "datetime.h"

namespace kx {

enum class VarKind : uint8_t {
  kEmpty,
  kNull,
  kInt,  // 32-bit signed
  kDouble,
  kCurrency,  // 64-bit integer scaled by 10 000
  kDate,      // OLE automation date
  kBool,
  kBytes,  // 8-bit byte string, any bytes
  kText,   // UTF-16 string
};

const char* VarKindName(VarKind kind);

class Variant {
 public:
  Variant() = default;  // empty
  static Variant Null();
  static Variant FromInt(int32_t value);
  static Variant FromDouble(double value);
  static Variant FromCurrencyRaw(int64_t scaled_by_10000);
  static Variant FromDate(TDateTime value);
  static Variant FromBool(bool value);
  static Variant FromBytes(std::string bytes);
  static Variant FromText(std::u16string text);

  VarKind Kind() const { return kind_; }
  bool IsEmpty() const { return kind_ == VarKind::kEmpty; }
  bool IsNull() const { return kind_ == VarKind::kNull; }
  bool IsEmptyOrNull() const { return IsEmpty() || IsNull(); }
  bool IsString() const { return kind_ == VarKind::kBytes || kind_ == VarKind::kText; }

  // Direct access to the stored string; empty references for other kinds.
  const std::string& Bytes() const;
  const std::u16string& Text() const;
  // The raw 64-bit number of a currency (0 for other kinds).
  int64_t CurrencyRaw() const;

  // Conversions; each raises EVariantError for values that cannot be converted (a null,
  // a non-numeric string). Empty converts to 0 / false / "".
  int32_t ToInt() const;
  double ToDouble() const;  // a date gives its day count, a currency its scaled value
  bool ToBool() const;
  TDateTime ToDate() const;

  // The value text: integers in decimal, doubles with up to 15 significant digits,
  // currency with up to four decimals, dates as "yyyy-mm-dd hh:nn:ss", booleans as -1/0,
  // byte strings widened through the system ANSI code page.
  std::u16string ToText() const;
  // 8-bit form: a byte string unchanged, anything else its text narrowed to ANSI.
  std::string ToAnsi() const;

  // The number of bytes / units a string holds (0 for other kinds).
  size_t StringLength() const;

  bool operator==(const Variant& other) const;

 private:
  VarKind kind_ = VarKind::kEmpty;
  std::variant<std::monostate, int32_t, double, int64_t, bool, std::string, std::u16string> v_;
};

// Number text used by the value text: up to 15 significant digits, no exponent for
// ordinary magnitudes ("1.5", "0.1", "100").
std::string FormatDouble(double value);
// Currency text: the scaled integer with up to four decimals ("12.5", "-0.0001").
std::string FormatCurrency(int64_t scaled_by_10000);

}  // namespace kx
