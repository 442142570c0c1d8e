// Late binding driven by the type description: a DispatchTable pairs every member of an
// interface description (DISPID, kind, parameters) with the C++ method of the interface
// that implements it, and answers GetIDsOfNames and Invoke from the pair. Arguments are
// converted to the method's parameter types as automation coerces them, the result out
// parameter becomes the result variant.
//
//   static const DispatchTable<IFoo> table(kTypeLib, *kTypeLib.FindInterface("IFoo"),
//       u"Lib.Foo", {Bind<&IFoo::get_Name>(1), Bind<&IFoo::put_Name>(2), ...});
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/automation/error_info.h"
#include "platform/automation/interfaces.h"
#include "platform/automation/type_library.h"

namespace kx::ole {

namespace detail {

// What a C++ parameter type stands for in the type description, and how an argument
// becomes one.
template <class T>
struct InArg;

template <>
struct InArg<int32_t> {
  static constexpr VarType kType = VarType::kInt32;
  static int32_t From(const OleVariant& v) { return v.IsMissing() ? 0 : v.ToInt32(); }
};
template <>
struct InArg<VARIANT_BOOL> {
  static constexpr VarType kType = VarType::kBool;
  static VARIANT_BOOL From(const OleVariant& v) {
    return v.IsMissing() ? VARIANT_FALSE : ToVariantBool(v.ToBool());
  }
};
template <>
struct InArg<double> {
  static constexpr VarType kType = VarType::kDate;
  static double From(const OleVariant& v) { return v.IsMissing() ? 0.0 : v.ToDate(); }
};
template <>
struct InArg<std::u16string> {
  static constexpr VarType kType = VarType::kText;
  static std::u16string From(const OleVariant& v) {
    return v.IsMissing() ? std::u16string() : v.ToText();
  }
};
template <>
struct InArg<OleVariant> {
  static constexpr VarType kType = VarType::kVariant;
  static OleVariant From(const OleVariant& v) { return v; }
};
template <class E>
  requires std::is_enum_v<E>
struct InArg<E> {
  static constexpr VarType kType = VarType::kUserDefined;
  static E From(const OleVariant& v) { return static_cast<E>(v.IsMissing() ? 0 : v.ToInt32()); }
};

// The result out parameter (the method's last parameter, a pointer).
template <class T>
struct OutArg;

template <>
struct OutArg<int32_t> {
  static constexpr VarType kType = VarType::kInt32;
  using Slot = int32_t;
  static OleVariant To(Slot& s) { return OleVariant(s); }
};
template <>
struct OutArg<VARIANT_BOOL> {
  static constexpr VarType kType = VarType::kBool;
  using Slot = VARIANT_BOOL;
  static OleVariant To(Slot& s) { return OleVariant::FromBool(s != VARIANT_FALSE); }
};
template <>
struct OutArg<double> {
  static constexpr VarType kType = VarType::kDate;
  using Slot = double;
  static OleVariant To(Slot& s) { return OleVariant::FromDate(s); }
};
template <>
struct OutArg<std::u16string> {
  static constexpr VarType kType = VarType::kText;
  using Slot = std::u16string;
  static OleVariant To(Slot& s) { return OleVariant(std::move(s)); }
};
template <>
struct OutArg<OleVariant> {
  static constexpr VarType kType = VarType::kVariant;
  using Slot = OleVariant;
  static OleVariant To(Slot& s) { return std::move(s); }
};
template <class E>
  requires std::is_enum_v<E>
struct OutArg<E> {
  static constexpr VarType kType = VarType::kUserDefined;
  using Slot = E;
  static OleVariant To(Slot& s) { return OleVariant(static_cast<int32_t>(s)); }
};
// An interface result: the method hands over a new reference, which the variant adopts.
template <class I>
  requires std::is_base_of_v<IDispatch, I>
struct OutArg<I*> {
  static constexpr VarType kType = VarType::kUserDefined;
  using Slot = I*;
  static OleVariant To(Slot& s) {
    return OleVariant::FromDispatch(ComPtr<IDispatch>::Attach(std::exchange(s, nullptr)));
  }
};

template <class T>
using Bare = std::remove_cvref_t<T>;

template <class... P>
struct Signature {
  static constexpr size_t kCount = sizeof...(P);
  using Tuple = std::tuple<P...>;
};

template <class Tuple, size_t N>
using Nth = Bare<std::tuple_element_t<N, Tuple>>;

template <class Tuple, size_t Count>
constexpr bool LastIsPointer() {
  if constexpr (Count == 0) {
    return false;
  } else {
    return std::is_pointer_v<std::tuple_element_t<Count - 1, Tuple>>;
  }
}

template <auto Method>
struct MethodTraits;

template <class I, class... P, HRESULT (I::*Method)(P...)>
struct MethodTraits<Method> {
  using Interface = I;
  using Params = std::tuple<P...>;
  static constexpr size_t kParams = sizeof...(P);
  static constexpr bool kHasResult = LastIsPointer<Params, kParams>();
  static constexpr size_t kInputs = kHasResult ? kParams - 1 : kParams;
};

}  // namespace detail

// One member of an interface bound to its C++ method.
template <class I>
struct MemberBinding {
  uint16_t slot = 0;  // 1-based, as in the interface description
  size_t inputs = 0;
  bool has_result = false;
  std::vector<VarType> input_types;
  VarType result_type = VarType::kVoid;
  // Converts the arguments (exactly `inputs`, a left-out optional one as Missing), calls
  // the method and stores its result. A conversion failure raises EOleSysError with the
  // argument's index in `arg_error`.
  HRESULT (*call)(I& self, std::span<const OleVariant> args, OleVariant* result,
                  uint32_t* arg_error) = nullptr;
};

template <auto Method>
MemberBinding<typename detail::MethodTraits<Method>::Interface> Bind(uint16_t slot) {
  using Traits = detail::MethodTraits<Method>;
  using I = typename Traits::Interface;
  using Params = typename Traits::Params;
  MemberBinding<I> binding;
  binding.slot = slot;
  binding.inputs = Traits::kInputs;
  binding.has_result = Traits::kHasResult;
  [&]<size_t... K>(std::index_sequence<K...>) {
    binding.input_types = {detail::InArg<detail::Nth<Params, K>>::kType...};
  }(std::make_index_sequence<Traits::kInputs>());
  if constexpr (Traits::kHasResult) {
    using Out = std::remove_pointer_t<std::tuple_element_t<Traits::kParams - 1, Params>>;
    binding.result_type = detail::OutArg<Out>::kType;
  }
  binding.call = [](I& self, std::span<const OleVariant> args, OleVariant* result,
                    uint32_t* arg_error) -> HRESULT {
    auto convert = [&]<size_t K>(std::integral_constant<size_t, K>) {
      if (arg_error) *arg_error = static_cast<uint32_t>(K);
      return detail::InArg<detail::Nth<Params, K>>::From(args[K]);
    };
    return [&]<size_t... K>(std::index_sequence<K...>) -> HRESULT {
      // Braced initialization converts the arguments left to right.
      std::tuple<detail::Nth<Params, K>...> in{convert(std::integral_constant<size_t, K>())...};
      if (arg_error) *arg_error = 0;
      if constexpr (Traits::kHasResult) {
        using Out = std::remove_pointer_t<std::tuple_element_t<Traits::kParams - 1, Params>>;
        typename detail::OutArg<Out>::Slot slot{};
        const HRESULT hr = (self.*Method)(std::get<K>(in)..., &slot);
        OleVariant value = detail::OutArg<Out>::To(slot);  // adopts a returned reference
        if (Succeeded(hr) && result) *result = std::move(value);
        return hr;
      } else {
        return (self.*Method)(std::get<K>(in)...);
      }
    }(std::make_index_sequence<Traits::kInputs>());
  };
  return binding;
}

// The untyped part of a dispatch table: the description of the interface and where each
// member's binding sits.
class DispatchTableBase {
 public:
  const TypeLibSpec& TypeLib() const { return lib_; }
  const InterfaceSpec& Interface() const { return interface_; }
  const std::u16string& ProgId() const { return prog_id_; }

  HRESULT GetIDsOfNames(const std::u16string* names, uint32_t count, DISPID* ids) const;

 protected:
  struct Entry {
    const MemberSpec* member;
    size_t binding;
  };
  DispatchTableBase(const TypeLibSpec& lib, const InterfaceSpec& interface_spec,
                    std::u16string prog_id)
      : lib_(lib), interface_(interface_spec), prog_id_(std::move(prog_id)) {}

  // Checks that the bindings cover every member once and that their C++ signatures
  // agree with the description; raises kx::Exception naming the first mismatch.
  void CheckBinding(uint16_t slot, size_t inputs, bool has_result,
                    const std::vector<VarType>& input_types, VarType result_type) const;
  void CheckComplete(size_t bound) const;

  // Picks the member for (DISPID, flags) and checks the argument count; fills `args` up
  // to the member's parameter count with Missing for left-out optional parameters.
  HRESULT Resolve(DISPID member, uint16_t flags, std::span<const OleVariant> given,
                  std::vector<OleVariant>& args, const MemberSpec** found) const;
  // Turns a failed member result into what a late-bound caller sees.
  HRESULT Finish(HRESULT hr, ExcepInfo* excep_info) const;

  const TypeLibSpec& lib_;
  const InterfaceSpec& interface_;
  std::u16string prog_id_;
};

template <class I>
class DispatchTable : public DispatchTableBase {
 public:
  DispatchTable(const TypeLibSpec& lib, const InterfaceSpec& interface_spec,
                std::u16string prog_id, std::vector<MemberBinding<I>> bindings)
      : DispatchTableBase(lib, interface_spec, std::move(prog_id)), bindings_(std::move(bindings)) {
    for (const MemberBinding<I>& b : bindings_)
      CheckBinding(b.slot, b.inputs, b.has_result, b.input_types, b.result_type);
    CheckComplete(bindings_.size());
    by_slot_.assign(interface_.members.size() + 1, nullptr);
    for (const MemberBinding<I>& b : bindings_) {
      if (by_slot_[b.slot]) CheckComplete(0);  // a slot bound twice leaves another unbound
      by_slot_[b.slot] = &b;
    }
  }
  DispatchTable(const DispatchTable&) = delete;
  DispatchTable& operator=(const DispatchTable&) = delete;

  HRESULT Invoke(I& self, DISPID member, uint16_t flags, std::span<const OleVariant> given,
                 OleVariant* result, ExcepInfo* excep_info, uint32_t* arg_error) const {
    std::vector<OleVariant> args;
    const MemberSpec* spec = nullptr;
    HRESULT hr = Resolve(member, flags, given, args, &spec);
    if (Failed(hr)) return hr;
    const MemberBinding<I>* binding = by_slot_[static_cast<size_t>(spec - &interface_.members[0]) + 1];
    ClearErrorInfo();
    OleVariant value;
    try {
      hr = binding->call(self, args, &value, arg_error);
    } catch (const EOleSysError& e) {
      return e.Code();  // an argument that does not convert
    }
    if (Succeeded(hr) && result) *result = std::move(value);
    return Finish(hr, excep_info);
  }

 private:
  std::vector<MemberBinding<I>> bindings_;
  std::vector<const MemberBinding<I>*> by_slot_;
};

}  // namespace kx::ole
