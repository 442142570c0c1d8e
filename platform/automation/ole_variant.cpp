/*
 * Implements the value passed across the automation boundary. A type tag says which member is in
 * use: value_ for plain values, object_ for references, error_ for codes. Constructors and the
 * From functions set the tag together with its member, and moves reset the source to empty. The To
 * functions check the tag first, then leave plain conversions to Variant.
 */
#include "platform/automation/ole_variant.h"

#include "platform/automation/interfaces.h"

namespace kx::ole {

namespace {

VarType TypeOf(const Variant& value) {
  switch (value.Kind()) {
    case VarKind::kEmpty: return VarType::kEmpty;
    case VarKind::kNull: return VarType::kNull;
    case VarKind::kInt: return VarType::kInt32;
    case VarKind::kDouble: return VarType::kDouble;
    case VarKind::kCurrency: return VarType::kCurrency;
    case VarKind::kDate: return VarType::kDate;
    case VarKind::kBool: return VarType::kBool;
    case VarKind::kBytes: return VarType::kBytes;
    case VarKind::kText: return VarType::kText;
  }
  return VarType::kEmpty;
}

// Being noreturn, it lets the converters end in a call to it without a return value. Text passed
// to ToInt32 that fails to convert reads "Could not convert variant of type (OleStr) into type
// (Integer)".
[[noreturn]] void Mismatch(VarType from, const char* to) {
  throw EOleSysError(DISP_E_TYPEMISMATCH, std::string("Could not convert variant of type (") +
                                              VarTypeName(from) + ") into type (" + to + ")");
}

}  // namespace

const char* VarTypeName(VarType type) {
  switch (type) {
    case VarType::kEmpty: return "Empty";
    case VarType::kNull: return "Null";
    case VarType::kInt32: return "Integer";
    case VarType::kDouble: return "Double";
    case VarType::kCurrency: return "Currency";
    case VarType::kDate: return "Date";
    case VarType::kText: return "OleStr";
    case VarType::kDispatch: return "Dispatch";
    case VarType::kError: return "Error";
    case VarType::kBool: return "Boolean";
    case VarType::kVariant: return "Variant";
    case VarType::kUnknown: return "Unknown";
    case VarType::kVoid: return "Void";
    case VarType::kBytes: return "Array Byte";
    case VarType::kUserDefined: return "UserDefined";
  }
  return "Unknown";
}

OleVariant::OleVariant() = default;
// type_ is declared before value_, so it is initialized first and TypeOf reads the value before it
// is moved away.
OleVariant::OleVariant(Variant value) : type_(TypeOf(value)), value_(std::move(value)) {}
OleVariant::OleVariant(int32_t value) : OleVariant(Variant::FromInt(value)) {}
OleVariant::OleVariant(std::u16string text) : OleVariant(Variant::FromText(std::move(text))) {}
// A null pointer becomes an empty text of type kText, not an empty variant.
OleVariant::OleVariant(const char16_t* text) : OleVariant(std::u16string(text ? text : u"")) {}
OleVariant::OleVariant(const OleVariant& other) = default;
OleVariant::OleVariant(OleVariant&& other) noexcept
    : type_(std::exchange(other.type_, VarType::kEmpty)),
      value_(std::move(other.value_)),
      object_(std::move(other.object_)),
      error_(std::exchange(other.error_, S_OK)) {
  // A moved-from Variant need not be empty, so it is reset to agree with the kEmpty tag.
  other.value_ = Variant();
}
OleVariant& OleVariant::operator=(const OleVariant& other) = default;
OleVariant& OleVariant::operator=(OleVariant&& other) noexcept {
  // Without this check a self-move would clear the value.
  if (this != &other) {
    type_ = std::exchange(other.type_, VarType::kEmpty);
    value_ = std::move(other.value_);
    other.value_ = Variant();
    object_ = std::move(other.object_);
    error_ = std::exchange(other.error_, S_OK);
  }
  return *this;
}
OleVariant::~OleVariant() = default;

OleVariant OleVariant::FromBool(bool value) { return OleVariant(Variant::FromBool(value)); }
OleVariant OleVariant::FromDate(DATE value) { return OleVariant(Variant::FromDate(value)); }

OleVariant OleVariant::FromDispatch(IDispatch* object) {
  // The ComPtr takes a reference of its own, so the caller keeps the one it had.
  return FromDispatch(ComPtr<IDispatch>(object));
}

OleVariant OleVariant::FromDispatch(ComPtr<IDispatch> object) {
  OleVariant v;
  v.type_ = VarType::kDispatch;
  // Detach and Attach pass the one reference along without touching the count. The tag stays
  // kDispatch even when the pointer is null.
  v.object_ = ComPtr<IUnknown>::Attach(static_cast<IUnknown*>(object.Detach()));
  return v;
}

OleVariant OleVariant::FromUnknown(ComPtr<IUnknown> object) {
  OleVariant v;
  v.type_ = VarType::kUnknown;
  v.object_ = std::move(object);
  return v;
}

OleVariant OleVariant::FromError(HRESULT code) {
  OleVariant v;
  v.type_ = VarType::kError;
  v.error_ = code;
  return v;
}

IDispatch* OleVariant::Dispatch() const {
  // The downcast is valid because the kDispatch tag is set only where object_ came from an
  // IDispatch pointer.
  return type_ == VarType::kDispatch ? static_cast<IDispatch*>(object_.Get()) : nullptr;
}

IUnknown* OleVariant::Unknown() const { return IsObject() ? object_.Get() : nullptr; }

int32_t OleVariant::ToInt32() const {
  // Objects and errors leave value_ empty, so without this check they would convert as if they
  // were an empty value.
  if (IsObject() || type_ == VarType::kError) Mismatch(type_, "Integer");
  try {
    return value_.ToInt();
  } catch (const EVariantError&) {
    Mismatch(type_, "Integer");
  }
}

bool OleVariant::ToBool() const {
  if (IsObject() || type_ == VarType::kError) Mismatch(type_, "Boolean");
  try {
    return value_.ToBool();
  } catch (const EVariantError&) {
    Mismatch(type_, "Boolean");
  }
}

DATE OleVariant::ToDate() const {
  if (IsObject() || type_ == VarType::kError) Mismatch(type_, "Date");
  try {
    return value_.ToDate();
  } catch (const EVariantError&) {
    Mismatch(type_, "Date");
  }
}

std::u16string OleVariant::ToText() const {
  if (IsObject() || type_ == VarType::kError) Mismatch(type_, "OleStr");
  // Null is refused as text, while an empty variant goes on to Variant's own conversion.
  if (type_ == VarType::kNull) Mismatch(type_, "OleStr");
  if (type_ == VarType::kText) return value_.Text();
  return value_.ToText();
}

ComPtr<IDispatch> OleVariant::ToDispatch() const {
  // A null dispatch reference yields a null pointer, not a mismatch, so callers must check the
  // result.
  if (type_ == VarType::kDispatch) return ComPtr<IDispatch>(Dispatch());
  if (type_ == VarType::kUnknown) {
    // A null unknown reference likewise gives null. A live object without IDispatch falls through
    // to the mismatch below.
    if (!object_) return {};
    ComPtr<IDispatch> dispatch = object_.As<IDispatch>();
    if (dispatch) return dispatch;
  }
  Mismatch(type_, "Dispatch");
}

Variant OleVariant::ToPlainValue() const {
  if (IsObject() || type_ == VarType::kError) Mismatch(type_, "Variant");
  return value_;
}

}  // namespace kx::ole
