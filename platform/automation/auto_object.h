// AutoObject: late-bound calls by name, as scripts make them, for the viewer, the Python
// module and tests.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../exception.h"
#include "interfaces.h"

namespace kx::ole {

// A failed late-bound call: the result code, and what the object said of it.
class EDispatchError : public Exception {
 public:
  EDispatchError(HRESULT code, std::u16string description, std::u16string source);
  HRESULT Code() const noexcept { return code_; }
  const std::u16string& Description() const noexcept { return description_; }
  const std::u16string& Source() const noexcept { return source_; }

 private:
  HRESULT code_;
  std::u16string description_;
  std::u16string source_;
};

// Calls members of an object by name, as scripts do. Every failure raises EDispatchError;
// a member's own error arrives with its text (DISP_E_EXCEPTION carries the code the
// member returned). Names are matched without regard to case.
class AutoObject {
 public:
  AutoObject() = default;
  explicit AutoObject(ComPtr<IDispatch> object);
  // Makes an object by ProgID or "{CLSID}".
  static AutoObject Create(std::u16string_view prog_id);
  static AutoObject Create(std::string_view prog_id);

  // Property get, with arguments for an indexed property.
  OleVariant Get(std::string_view name, std::span<const OleVariant> args = {}) const;
  OleVariant Get(std::string_view name, std::initializer_list<OleVariant> args) const;
  // A property get whose result is an object (null object for a null reference).
  AutoObject GetObject(std::string_view name, std::initializer_list<OleVariant> args = {}) const;
  void Put(std::string_view name, OleVariant value) const;
  OleVariant Call(std::string_view name, std::span<const OleVariant> args = {}) const;
  OleVariant Call(std::string_view name, std::initializer_list<OleVariant> args) const;
  // The raw call: method and/or property flags.
  OleVariant Invoke(std::string_view name, uint16_t flags, std::span<const OleVariant> args) const;

  DISPID DispIdOf(std::string_view name) const;
  // The members the object's type information lists, in slot order.
  std::vector<FuncDesc> Members() const;

  IDispatch* Dispatch() const { return object_.Get(); }
  const ComPtr<IDispatch>& Ptr() const { return object_; }
  explicit operator bool() const { return static_cast<bool>(object_); }

 private:
  ComPtr<IDispatch> object_;
};

}  // namespace kx::ole
