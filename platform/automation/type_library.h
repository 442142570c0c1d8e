// A type library as data: the description a server compiles in (names, GUIDs, every
// member's DISPID, kind, parameters and help string, in slot order) and the ITypeLib and
// ITypeInfo objects that answer from it. Late-bound dispatch is driven by the same
// description, so what a caller reads in the type information is what Invoke does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "guid.h"
#include "interfaces.h"
#include "server_module.h"

namespace kx::ole {

// A type in a signature: a base kind, or an enumeration / interface of the library named
// in `user_type`.
struct TypeSpec {
  VarType type = VarType::kVoid;
  std::string_view user_type;
};

struct ParamSpec {
  std::string_view name;  // empty for the value of a property put
  TypeSpec type;
  bool optional = false;
};

struct MemberSpec {
  DISPID dispid = 0;
  InvokeKind kind = InvokeKind::kMethod;
  std::string_view name;
  std::vector<ParamSpec> params;  // inputs only
  TypeSpec result;                // kVoid for none
  std::string_view help;
};

struct InterfaceSpec {
  std::string_view name;
  IID iid;
  std::string_view help;
  uint16_t major_version = 1;
  uint16_t minor_version = 0;
  bool dual = true;
  // Members in slot order; slot 1 is the first after IUnknown and IDispatch.
  std::vector<MemberSpec> members;
};

struct CoclassSpec {
  std::string_view name;
  CLSID clsid;
  std::string_view help;
  std::string_view default_interface;
  bool creatable = true;
};

struct EnumMemberSpec {
  std::string_view name;
  int32_t value = 0;
};

struct EnumSpec {
  std::string_view name;
  GUID guid;
  std::vector<EnumMemberSpec> members;
};

struct TypeLibSpec {
  std::string_view name;
  GUID libid;
  uint16_t major_version = 1;
  uint16_t minor_version = 0;
  uint32_t lcid = 0;
  std::string_view help;
  std::vector<InterfaceSpec> interfaces;
  std::vector<CoclassSpec> coclasses;
  std::vector<EnumSpec> enums;

  const InterfaceSpec* FindInterface(const IID& iid) const;
  const InterfaceSpec* FindInterface(std::string_view name) const;
  const CoclassSpec* FindCoclass(const CLSID& clsid) const;
};

// The number of slots IUnknown and IDispatch take before an interface's own members.
inline constexpr uint16_t kDispatchSlots = 7;

// Checks a description for what dispatch relies on (unique GUIDs, no two members with
// the same DISPID and kind, a put with exactly one more input than its get, user types
// that name an enumeration or interface of the library) and raises kx::Exception naming
// the first fault.
void ValidateTypeLib(const TypeLibSpec& spec);

// Type information over a description that is static data of a server library. Each
// object made holds a lock on `module` (when given), so the library that owns the
// description stays loaded while a caller keeps its type information. The type infos
// come in the order interfaces, coclasses, enums.
ComPtr<ITypeLib> CreateTypeLib(const TypeLibSpec& spec, ServerModule* module);
ComPtr<ITypeInfo> CreateTypeInfo(const TypeLibSpec& spec, const InterfaceSpec& interface_spec,
                                 ServerModule* module);

// GetIDsOfNames over a description: names[0] a member (its DISPID), the rest its
// parameters (their positions); DISP_E_UNKNOWNNAME when any is unknown.
HRESULT LookUpNames(const InterfaceSpec& spec, const std::u16string* names, uint32_t count,
                    DISPID* ids);
// DISPID of a member name, matched without regard to ASCII case; DISPID_UNKNOWN if none.
DISPID FindDispId(const InterfaceSpec& spec, std::u16string_view name);

}  // namespace kx::ole
