/*
 * Turns late-bound calls by member name into IDispatch calls and failed result codes into
 * EDispatchError. A call resolves its name to a DISPID first, then runs with that id; nothing is
 * cached, so each call repeats the lookup. Get, Put and Call differ only in the flags and
 * arguments they hand to Invoke. Error text comes from the object's exception record or the error
 * info where there is one, and otherwise from the result code.
 */
#include "platform/automation/auto_object.h"

#include "platform/ansi.h"
#include "platform/automation/client.h"
#include "platform/automation/error_info.h"

namespace kx::ole {

namespace {

// Names and messages are UTF-8 here whatever the process-wide ANSI code page is set to.
std::u16string Wide(std::string_view text) { return Utf8ToUtf16(text); }

std::string Narrow(std::u16string_view text) { return Utf16ToUtf8(text); }

std::string ErrorText(HRESULT code, const std::u16string& description) {
  if (!description.empty()) return Narrow(description);
  return HResultText(code) + " (" + FormatHResult(code) + ")";
}

// Error info left by the callee wins; `what` is used only when that gives no description. With
// neither, the description stays empty and ErrorText builds the message from the code.
[[noreturn]] void Fail(HRESULT code, std::string_view what) {
  std::u16string description, source;
  if (std::optional<ErrorInfo> info = GetErrorInfo()) {
    description = std::move(info->description);
    source = std::move(info->source);
  }
  if (description.empty() && !what.empty())
    description = Wide(std::string(what) + ": " + HResultText(code));
  throw EDispatchError(code, std::move(description), std::move(source));
}

}  // namespace

// The base is initialized before the members, so ErrorText reads `description` before it is moved
// from.
EDispatchError::EDispatchError(HRESULT code, std::u16string description, std::u16string source)
    : Exception(ErrorText(code, description)),
      code_(code),
      description_(std::move(description)),
      source_(std::move(source)) {}

AutoObject::AutoObject(ComPtr<IDispatch> object) : object_(std::move(object)) {}

AutoObject AutoObject::Create(std::u16string_view prog_id) {
  ComPtr<IDispatch> object;
  ClearErrorInfo();
  const HRESULT hr = CreateObject(prog_id, &object);
  if (Failed(hr)) Fail(hr, "Cannot create " + Narrow(prog_id));
  return AutoObject(std::move(object));
}

AutoObject AutoObject::Create(std::string_view prog_id) { return Create(Wide(prog_id)); }

DISPID AutoObject::DispIdOf(std::string_view name) const {
  if (!object_) throw EDispatchError(E_POINTER, Wide("The object reference is empty"), {});
  const std::u16string wide = Wide(name);
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = object_->GetIDsOfNames(&wide, 1, &id);
  if (Failed(hr)) {
    if (hr == DISP_E_UNKNOWNNAME)
      throw EDispatchError(hr, Wide("Unknown name \"" + std::string(name) + "\""), {});
    Fail(hr, name);
  }
  return id;
}

OleVariant AutoObject::Invoke(std::string_view name, uint16_t flags,
                              std::span<const OleVariant> args) const {
  // The lookup comes before ClearErrorInfo, so error info it leaves behind cannot be reported as
  // the member's own.
  const DISPID id = DispIdOf(name);
  OleVariant result;
  ExcepInfo excep;
  uint32_t arg_error = 0;
  ClearErrorInfo();
  const HRESULT hr = object_->Invoke(id, flags, args, &result, &excep, &arg_error);
  // The exception carries the member's own scode, not DISP_E_EXCEPTION.
  if (hr == DISP_E_EXCEPTION) throw EDispatchError(excep.scode, excep.description, excep.source);
  if (Failed(hr)) {
    std::string what(name);
    // arg_error counts from zero: 0 is reported as "argument 1".
    if (hr == DISP_E_TYPEMISMATCH) what += ", argument " + std::to_string(arg_error + 1);
    Fail(hr, what);
  }
  return result;
}

OleVariant AutoObject::Get(std::string_view name, std::span<const OleVariant> args) const {
  return Invoke(name, DISPATCH_PROPERTYGET, args);
}

OleVariant AutoObject::Get(std::string_view name, std::initializer_list<OleVariant> args) const {
  return Get(name, std::span<const OleVariant>(args.begin(), args.size()));
}

AutoObject AutoObject::GetObject(std::string_view name,
                                 std::initializer_list<OleVariant> args) const {
  OleVariant value = Get(name, args);
  // An empty or null result is no error; the caller gets an empty AutoObject, and calling a member
  // on that raises E_POINTER.
  if (value.Type() == VarType::kEmpty || value.Type() == VarType::kNull) return AutoObject();
  try {
    return AutoObject(value.ToDispatch());
  } catch (const EOleSysError& e) {
    throw EDispatchError(e.Code(), Wide(std::string(name) + " gives no object"), {});
  }
}

void AutoObject::Put(std::string_view name, OleVariant value) const {
  Invoke(name, DISPATCH_PROPERTYPUT, std::span<const OleVariant>(&value, 1));
}

OleVariant AutoObject::Call(std::string_view name, std::span<const OleVariant> args) const {
  // Both flags are passed because a caller by name cannot tell a method from a property with
  // arguments.
  return Invoke(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
}

OleVariant AutoObject::Call(std::string_view name, std::initializer_list<OleVariant> args) const {
  return Call(name, std::span<const OleVariant>(args.begin(), args.size()));
}

std::vector<FuncDesc> AutoObject::Members() const {
  if (!object_) throw EDispatchError(E_POINTER, Wide("The object reference is empty"), {});
  std::vector<FuncDesc> members;
  uint32_t count = 0;
  HRESULT hr = object_->GetTypeInfoCount(&count);
  if (Failed(hr)) Fail(hr, "GetTypeInfoCount");
  // An object without type information gives an empty list, not an error.
  if (count == 0) return members;
  ITypeInfo* raw = nullptr;
  hr = object_->GetTypeInfo(0, &raw);
  if (Failed(hr)) Fail(hr, "GetTypeInfo");
  // Attach takes over the reference GetTypeInfo returned, so a later throw still releases it.
  ComPtr<ITypeInfo> info = ComPtr<ITypeInfo>::Attach(raw);
  TypeAttr attr;
  hr = info->GetTypeAttr(&attr);
  if (Failed(hr)) Fail(hr, "GetTypeAttr");
  for (uint32_t i = 0; i < attr.functions; ++i) {
    FuncDesc desc;
    hr = info->GetFuncDesc(i, &desc);
    if (Failed(hr)) Fail(hr, "GetFuncDesc");
    members.push_back(std::move(desc));
  }
  return members;
}

}  // namespace kx::ole
