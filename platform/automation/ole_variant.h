// OleVariant: the value that crosses the automation boundary. It is kx::Variant (numbers,
// dates, booleans, UTF-16 and byte strings) plus what only automation needs: an object
// reference, and an error code, whose one use is the marker of an optional argument left
// out.
#pragma once

#include <cstdint>
#include <string>

#include "../variant.h"
#include "hresult.h"
#include "unknown.h"

namespace kx::ole {

class IDispatch;

// VARIANT_BOOL: true is -1 (all bits set), false 0.
using VARIANT_BOOL = int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;
inline constexpr VARIANT_BOOL ToVariantBool(bool value) {
  return value ? VARIANT_TRUE : VARIANT_FALSE;
}
// DATE: the OLE automation date (days since 1899-12-30).
using DATE = double;

// The kinds, numbered as automation numbers its variant types.
enum class VarType : uint16_t {
  kEmpty = 0,
  kNull = 1,
  kInt32 = 3,
  kDouble = 5,
  kCurrency = 6,
  kDate = 7,
  kText = 8,  // BSTR: UTF-16
  kDispatch = 9,
  kError = 10,
  kBool = 11,
  kVariant = 12,  // only in type descriptions: "any kind"
  kUnknown = 13,
  kVoid = 24,         // only in type descriptions: no result
  kBytes = 0x2011,    // array of bytes: an 8-bit byte string
  kUserDefined = 29,  // only in type descriptions: an enumeration or interface by name
};

const char* VarTypeName(VarType type);

class OleVariant {
 public:
  OleVariant();                      // empty
  OleVariant(Variant value);         // NOLINT: any plain value converts
  OleVariant(int32_t value);         // NOLINT
  OleVariant(std::u16string text);   // NOLINT
  OleVariant(const char16_t* text);  // NOLINT
  static OleVariant FromBool(bool value);
  static OleVariant FromDate(DATE value);
  // Holds a reference of its own; a null object gives a null dispatch reference.
  static OleVariant FromDispatch(IDispatch* object);
  static OleVariant FromDispatch(ComPtr<IDispatch> object);
  static OleVariant FromUnknown(ComPtr<IUnknown> object);
  static OleVariant FromError(HRESULT code);
  // The argument a caller leaves out: an error value DISP_E_PARAMNOTFOUND.
  static OleVariant Missing() { return FromError(DISP_E_PARAMNOTFOUND); }

  OleVariant(const OleVariant& other);
  OleVariant(OleVariant&& other) noexcept;
  OleVariant& operator=(const OleVariant& other);
  OleVariant& operator=(OleVariant&& other) noexcept;
  ~OleVariant();

  VarType Type() const { return type_; }
  bool IsEmpty() const { return type_ == VarType::kEmpty; }
  bool IsMissing() const { return type_ == VarType::kError && error_ == DISP_E_PARAMNOTFOUND; }
  bool IsObject() const { return type_ == VarType::kDispatch || type_ == VarType::kUnknown; }

  // The plain value (empty for objects and errors).
  const Variant& Value() const { return value_; }
  // The object reference, borrowed (null for other kinds and for a null reference).
  IDispatch* Dispatch() const;
  IUnknown* Unknown() const;
  HRESULT Error() const { return error_; }

  // Conversions as automation coerces arguments; a value that does not convert raises
  // EOleSysError(DISP_E_TYPEMISMATCH), a number out of range DISP_E_OVERFLOW.
  int32_t ToInt32() const;
  bool ToBool() const;
  DATE ToDate() const;
  std::u16string ToText() const;
  // An object reference: the dispatch reference itself, or the unknown one asked for
  // IDispatch; any other kind is a type mismatch.
  ComPtr<IDispatch> ToDispatch() const;

  // The plain value as the property model stores it; an object or error raises
  // EOleSysError(DISP_E_TYPEMISMATCH).
  Variant ToPlainValue() const;

 private:
  VarType type_ = VarType::kEmpty;
  Variant value_;
  ComPtr<IUnknown> object_;
  HRESULT error_ = S_OK;
};

}  // namespace kx::ole
