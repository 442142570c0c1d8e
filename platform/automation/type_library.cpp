/*
 * Answers ITypeLib and ITypeInfo calls from a TypeLibSpec, which the objects refer to and do not
 * copy, so the spec must outlive them. A TypeLibObject hands out TypeInfoObjects, each a kind plus
 * a position in one of the spec's three lists, and a TypeInfoObject can make a TypeLibObject in
 * turn; both are created per call and hold no pointer to one another. They pass the ServerModule
 * along, and each locks it for its lifetime when it is not null. ValidateTypeLib checks the rules
 * the lookups lean on, such as unique GUIDs; CreateTypeLib and CreateTypeInfo do not run it
 * themselves.
 */
#include "platform/automation/type_library.h"

#include <set>
#include <utility>

#include "platform/ascii.h"
#include "platform/automation/ref_counted.h"

namespace kx::ole {

namespace {

// Widens char by char without decoding UTF-8, so the names and help strings of a spec have to be
// ASCII to come out right.
std::u16string Wide(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Compares without regard to ASCII case. The lengths are compared first, so one index can walk
// both strings.
bool NameEquals(std::string_view spec_name, std::u16string_view name) {
  if (spec_name.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    // This must come before the narrowing cast: U+0141 would be cut to 0x41 and match the letter
    // A.
    if (name[i] > 0x7F) return false;
    if (LowerAscii(static_cast<char>(name[i])) != LowerAscii(spec_name[i])) return false;
  }
  return true;
}

// For a built-in type user_type is empty, which ValidateTypeLib insists on, and so is the name in
// the result.
TypeRef RefOf(const TypeSpec& spec) { return TypeRef{spec.type, Wide(spec.user_type)}; }

[[noreturn]] void Fault(const TypeLibSpec& lib, const std::string& what) {
  throw Exception("Type library " + std::string(lib.name) + ": " + what);
}

class TypeLibObject;

// Type information of one interface, coclass or enumeration of a described library.
class TypeInfoObject final : public RefCounted<ITypeInfo> {
 public:
  // Tells which list of the spec index_ counts in. The same index_ means another type under
  // another kind, so each method checks of_ before it indexes a list.
  enum class Of { kInterface, kCoclass, kEnum };

  TypeInfoObject(const TypeLibSpec& lib, Of of, size_t index, ServerModule* module)
      : RefCounted(module), lib_(lib), of_(of), index_(index), module_(module) {}

  HRESULT GetTypeAttr(TypeAttr* attr) override {
    if (!attr) return E_POINTER;
    *attr = TypeAttr{};
    // The library's version stands for coclasses and enumerations; an interface overwrites it
    // below with its own.
    attr->major_version = lib_.major_version;
    attr->minor_version = lib_.minor_version;
    switch (of_) {
      case Of::kInterface: {
        const InterfaceSpec& spec = lib_.interfaces[index_];
        attr->guid = spec.iid;
        attr->kind = spec.dual ? TypeKind::kDispatch : TypeKind::kInterface;
        attr->name = Wide(spec.name);
        attr->functions = static_cast<uint16_t>(spec.members.size());
        attr->implemented = 1;  // IDispatch
        attr->major_version = spec.major_version;
        attr->minor_version = spec.minor_version;
        attr->dual = spec.dual;
        attr->dispatchable = true;
        break;
      }
      case Of::kCoclass: {
        const CoclassSpec& spec = lib_.coclasses[index_];
        attr->guid = spec.clsid;
        attr->kind = TypeKind::kCoclass;
        attr->name = Wide(spec.name);
        attr->implemented = 1;
        attr->creatable = spec.creatable;
        break;
      }
      case Of::kEnum: {
        const EnumSpec& spec = lib_.enums[index_];
        attr->guid = spec.guid;
        attr->kind = TypeKind::kEnum;
        attr->name = Wide(spec.name);
        attr->variables = static_cast<uint16_t>(spec.members.size());
        break;
      }
    }
    return S_OK;
  }

  HRESULT GetFuncDesc(uint32_t index, FuncDesc* desc) override {
    if (!desc) return E_POINTER;
    // Checked before the list is touched, because for a coclass or enumeration index_ is no
    // position among the interfaces.
    if (of_ != Of::kInterface) return TYPE_E_ELEMENTNOTFOUND;
    const InterfaceSpec& spec = lib_.interfaces[index_];
    if (index >= spec.members.size()) return TYPE_E_ELEMENTNOTFOUND;
    const MemberSpec& member = spec.members[index];
    *desc = FuncDesc{};
    desc->memid = member.dispid;
    desc->kind = member.kind;
    desc->name = Wide(member.name);
    for (const ParamSpec& p : member.params)
      desc->params.push_back(ParamDesc{Wide(p.name), RefOf(p.type), p.optional});
    desc->result = RefOf(member.result);
    // The slot follows from the member's place in the spec, after the kDispatchSlots slots that
    // come first: member 2 gets kDispatchSlots + 2. The get and the put of a property are separate
    // members and take a slot each, so reordering members in a spec changes the slots reported
    // here.
    desc->vtable_slot = static_cast<uint16_t>(kDispatchSlots + index);
    desc->help = Wide(member.help);
    return S_OK;
  }

  HRESULT GetVarDesc(uint32_t index, VarDesc* desc) override {
    if (!desc) return E_POINTER;
    // The order of the two tests matters: enums[index_] is only evaluated once the type is known
    // to be an enumeration.
    if (of_ != Of::kEnum || index >= lib_.enums[index_].members.size())
      return TYPE_E_ELEMENTNOTFOUND;
    const EnumMemberSpec& member = lib_.enums[index_].members[index];
    *desc = VarDesc{Wide(member.name), member.value};
    return S_OK;
  }

  HRESULT GetIDsOfNames(const std::u16string* names, uint32_t count, DISPID* ids) override {
    // Coclasses and enumerations have no members to look up, so the whole output array is still
    // filled, with DISPID_UNKNOWN, before the call fails.
    if (of_ != Of::kInterface) {
      if (!names || !ids) return E_POINTER;
      for (uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    return LookUpNames(lib_.interfaces[index_], names, count, ids);
  }

  // DISPID_UNKNOWN asks about the type itself, another memid about a member of an interface.
  // Either output may be null when the caller does not want it.
  HRESULT GetDocumentation(DISPID memid, std::u16string* name, std::u16string* help) override {
    std::string_view found_name, found_help;
    if (memid == DISPID_UNKNOWN) {
      switch (of_) {
        case Of::kInterface:
          found_name = lib_.interfaces[index_].name;
          found_help = lib_.interfaces[index_].help;
          break;
        case Of::kCoclass:
          found_name = lib_.coclasses[index_].name;
          found_help = lib_.coclasses[index_].help;
          break;
        // No help is set here, so an enumeration answers with an empty help string.
        case Of::kEnum:
          found_name = lib_.enums[index_].name;
          break;
      }
    } else {
      if (of_ != Of::kInterface) return TYPE_E_ELEMENTNOTFOUND;
      // The scan goes on after the first hit because the get and put of a property share a DISPID,
      // and a later one may have the help that the first lacks.
      const MemberSpec* member = nullptr;
      for (const MemberSpec& m : lib_.interfaces[index_].members) {
        if (m.dispid == memid) {
          // A property's get carries the help string; any of the pair names it.
          if (!member || (member->help.empty() && !m.help.empty())) member = &m;
        }
      }
      if (!member) return TYPE_E_ELEMENTNOTFOUND;
      found_name = member->name;
      found_help = member->help;
    }
    if (name) *name = Wide(found_name);
    if (help) *help = Wide(found_help);
    return S_OK;
  }

  HRESULT GetImplTypeInfo(uint32_t index, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    // A coclass describes one interface, its default, so 0 is the only valid index; this agrees
    // with the implemented count in GetTypeAttr.
    if (of_ != Of::kCoclass || index != 0) return TYPE_E_ELEMENTNOTFOUND;
    for (size_t i = 0; i < lib_.interfaces.size(); ++i) {
      // The link is by exact, case-sensitive name. ValidateTypeLib makes sure that the interface
      // exists.
      if (lib_.interfaces[i].name == lib_.coclasses[index_].default_interface) {
        *info = new TypeInfoObject(lib_, Of::kInterface, i, module_);
        return S_OK;
      }
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }

  // Defined after TypeLibObject, which is still an incomplete type here and cannot be created yet.
  HRESULT GetContainingTypeLib(ITypeLib** lib, uint32_t* index) override;

 private:
  // Turns kind and position into the library-wide index, in the order interfaces, coclasses,
  // enumerations. It must stay the inverse of TypeLibObject::GetTypeInfo: with 2 interfaces and 1
  // coclass, the first enumeration is 2 + 1 + 0 = 3.
  size_t Flat() const {
    switch (of_) {
      case Of::kInterface: return index_;
      case Of::kCoclass: return lib_.interfaces.size() + index_;
      case Of::kEnum: return lib_.interfaces.size() + lib_.coclasses.size() + index_;
    }
    return 0;
  }

  const TypeLibSpec& lib_;
  Of of_;
  size_t index_;
  // Kept beside the base's own pointer, which is private there, to hand to the objects this one
  // creates.
  ServerModule* module_;
};

class TypeLibObject final : public RefCounted<ITypeLib> {
 public:
  TypeLibObject(const TypeLibSpec& lib, ServerModule* module)
      : RefCounted(module), lib_(lib), module_(module) {}

  uint32_t GetTypeInfoCount() override {
    return static_cast<uint32_t>(lib_.interfaces.size() + lib_.coclasses.size() +
                                 lib_.enums.size());
  }

  HRESULT GetTypeInfo(uint32_t index, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    // Each list's size is taken off until the index falls inside a list. With 2 interfaces and 1
    // coclass, index 3 becomes 1, then 0, and gives the first enumeration.
    size_t i = index;
    if (i < lib_.interfaces.size()) return Make(TypeInfoObject::Of::kInterface, i, info);
    i -= lib_.interfaces.size();
    if (i < lib_.coclasses.size()) return Make(TypeInfoObject::Of::kCoclass, i, info);
    i -= lib_.coclasses.size();
    if (i < lib_.enums.size()) return Make(TypeInfoObject::Of::kEnum, i, info);
    return TYPE_E_ELEMENTNOTFOUND;
  }

  // The first match wins; GUIDs are unique across all three lists in a spec that passed
  // ValidateTypeLib.
  HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    for (size_t i = 0; i < lib_.interfaces.size(); ++i)
      if (lib_.interfaces[i].iid == guid) return Make(TypeInfoObject::Of::kInterface, i, info);
    for (size_t i = 0; i < lib_.coclasses.size(); ++i)
      if (lib_.coclasses[i].clsid == guid) return Make(TypeInfoObject::Of::kCoclass, i, info);
    for (size_t i = 0; i < lib_.enums.size(); ++i)
      if (lib_.enums[i].guid == guid) return Make(TypeInfoObject::Of::kEnum, i, info);
    return TYPE_E_ELEMENTNOTFOUND;
  }

  HRESULT GetLibAttr(LibAttr* attr) override {
    if (!attr) return E_POINTER;
    *attr = LibAttr{lib_.libid, lib_.major_version, lib_.minor_version, lib_.lcid};
    return S_OK;
  }

  HRESULT GetDocumentation(int32_t index, std::u16string* name, std::u16string* help) override {
    // -1 stands for the library itself; indexes from 0 up are those of GetTypeInfo.
    if (index == -1) {
      if (name) *name = Wide(lib_.name);
      if (help) *help = Wide(lib_.help);
      return S_OK;
    }
    if (index < 0) return TYPE_E_ELEMENTNOTFOUND;
    ITypeInfo* raw = nullptr;
    HRESULT hr = GetTypeInfo(static_cast<uint32_t>(index), &raw);
    if (Failed(hr)) return hr;
    // The new object starts with a count of one, and the ComPtr takes charge of that reference so
    // that it is dropped on return.
    ComPtr<ITypeInfo> info = ComPtr<ITypeInfo>::Attach(raw);
    return info->GetDocumentation(DISPID_UNKNOWN, name, help);
  }

 private:
  // The caller receives the creator's reference, so no AddRef is needed. Callers have already
  // checked info and the index.
  HRESULT Make(TypeInfoObject::Of of, size_t index, ITypeInfo** info) {
    *info = new TypeInfoObject(lib_, of, index, module_);
    return S_OK;
  }

  const TypeLibSpec& lib_;
  ServerModule* module_;
};

// Makes a new library object on each call, so two calls yield different pointers over the same
// spec. The index is optional, the library is not.
HRESULT TypeInfoObject::GetContainingTypeLib(ITypeLib** lib, uint32_t* index) {
  if (!lib) return E_POINTER;
  *lib = new TypeLibObject(lib_, module_);
  if (index) *index = static_cast<uint32_t>(Flat());
  return S_OK;
}

}  // namespace

// The Find functions return pointers into the spec's own lists, valid as long as those are, or
// null when nothing matches.
const InterfaceSpec* TypeLibSpec::FindInterface(const IID& iid) const {
  for (const InterfaceSpec& spec : interfaces)
    if (spec.iid == iid) return &spec;
  return nullptr;
}

const InterfaceSpec* TypeLibSpec::FindInterface(std::string_view interface_name) const {
  for (const InterfaceSpec& spec : interfaces)
    if (spec.name == interface_name) return &spec;
  return nullptr;
}

const CoclassSpec* TypeLibSpec::FindCoclass(const CLSID& clsid) const {
  for (const CoclassSpec& spec : coclasses)
    if (spec.clsid == clsid) return &spec;
  return nullptr;
}

// Throws at the first broken rule, naming the library and the culprit.
void ValidateTypeLib(const TypeLibSpec& lib) {
  // Starting with the library's own id means a type that reuses it is refused as a repeat.
  std::set<GUID> guids{lib.libid};
  std::set<std::string_view> type_names;
  auto add_guid = [&](const GUID& guid, std::string_view name) {
    if (guid.IsNull() || !guids.insert(guid).second)
      Fault(lib, std::string(name) + " has a null or repeated GUID");
    if (!type_names.insert(name).second) Fault(lib, "two types are named " + std::string(name));
  };
  for (const InterfaceSpec& i : lib.interfaces) add_guid(i.iid, i.name);
  for (const CoclassSpec& c : lib.coclasses) add_guid(c.clsid, c.name);
  for (const EnumSpec& e : lib.enums) add_guid(e.guid, e.name);

  // A user-defined type must name an interface or enumeration of this library; a coclass name is
  // not accepted. A built-in type must carry no name.
  auto check_type = [&](const TypeSpec& type, const std::string& where) {
    if (type.type == VarType::kUserDefined) {
      if (!lib.FindInterface(type.user_type)) {
        bool is_enum = false;
        for (const EnumSpec& e : lib.enums) is_enum = is_enum || e.name == type.user_type;
        if (!is_enum) Fault(lib, where + " names the unknown type " + std::string(type.user_type));
      }
    } else if (!type.user_type.empty()) {
      Fault(lib, where + " names a type without being user-defined");
    }
  };
  for (const InterfaceSpec& i : lib.interfaces) {
    for (const MemberSpec& m : i.members) {
      const std::string where = std::string(i.name) + "." + std::string(m.name);
      // DISPID_UNKNOWN is what the lookups return for "not found" and what GetDocumentation takes
      // to mean the type itself, so a member with that id could not be told apart.
      if (m.dispid == 0 || m.dispid == DISPID_UNKNOWN) Fault(lib, where + " has a reserved DISPID");
      for (const MemberSpec& other : i.members) {
        // Compared by address, so a member skips only itself and not an equal twin.
        if (&other == &m) continue;
        if (other.dispid == m.dispid && other.kind == m.kind)
          Fault(lib, where + " shares DISPID and kind with " + std::string(other.name));
        // Together with the test above, this leaves sharing a DISPID to members of one name and
        // different kinds, such as a get and its put.
        if (other.dispid == m.dispid && other.name != m.name)
          Fault(lib, where + " shares its DISPID with " + std::string(other.name));
      }
      if (m.kind == InvokeKind::kPropertyPut) {
        if (m.result.type != VarType::kVoid) Fault(lib, where + " (put) has a result");
        const MemberSpec* get = nullptr;
        for (const MemberSpec& other : i.members)
          if (other.dispid == m.dispid && other.kind == InvokeKind::kPropertyGet) get = &other;
        // A put takes the get's inputs plus the new value: a get with 1 index needs a put with 2
        // parameters. A put without a get is accepted.
        if (get && m.params.size() != get->params.size() + 1)
          Fault(lib, where + " (put) takes other inputs than its get");
      }
      for (const ParamSpec& p : m.params) check_type(p.type, where);
      check_type(m.result, where);
    }
  }
  for (const CoclassSpec& c : lib.coclasses)
    if (!lib.FindInterface(c.default_interface))
      Fault(lib, std::string(c.name) + " names the unknown interface " +
                     std::string(c.default_interface));
}

ComPtr<ITypeLib> CreateTypeLib(const TypeLibSpec& spec, ServerModule* module) {
  return ComPtr<ITypeLib>::Attach(new TypeLibObject(spec, module));
}

ComPtr<ITypeInfo> CreateTypeInfo(const TypeLibSpec& spec, const InterfaceSpec& interface_spec,
                                 ServerModule* module) {
  // The position comes from the address, so interface_spec must be the element inside
  // spec.interfaces; an equal copy will not do.
  const size_t index = static_cast<size_t>(&interface_spec - spec.interfaces.data());
  if (index >= spec.interfaces.size()) throw Exception("The interface is not part of the type library");
  return ComPtr<ITypeInfo>::Attach(
      new TypeInfoObject(spec, TypeInfoObject::Of::kInterface, index, module));
}

// names[0] is a member, the rest are its parameters. All ids are filled even on failure: for a
// member with parameters Path and Mode, asking for the member, Mode and Foo gives its DISPID, 1
// and DISPID_UNKNOWN, and returns DISP_E_UNKNOWNNAME.
HRESULT LookUpNames(const InterfaceSpec& spec, const std::u16string* names,
                           uint32_t count, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  if (count == 0) return S_OK;
  HRESULT hr = S_OK;
  const MemberSpec* member = nullptr;
  // The first member of that name is taken, so when a get and put share it, the one listed first
  // supplies the parameter names.
  for (const MemberSpec& m : spec.members) {
    if (NameEquals(m.name, names[0])) {
      member = &m;
      break;
    }
  }
  ids[0] = member ? member->dispid : DISPID_UNKNOWN;
  if (!member) hr = DISP_E_UNKNOWNNAME;
  // Parameter names: their position, as automation numbers named arguments.
  for (uint32_t i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    if (!member) continue;
    for (size_t p = 0; p < member->params.size(); ++p) {
      // Unnamed parameters are skipped, or an empty name asked for would match one.
      if (!member->params[p].name.empty() && NameEquals(member->params[p].name, names[i])) {
        ids[i] = static_cast<DISPID>(p);
        break;
      }
    }
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

// Looks up a member name alone, with the same case rule as LookUpNames and DISPID_UNKNOWN for no
// match.
DISPID FindDispId(const InterfaceSpec& spec, std::u16string_view name) {
  for (const MemberSpec& m : spec.members)
    if (NameEquals(m.name, name)) return m.dispid;
  return DISPID_UNKNOWN;
}

}  // namespace kx::ole
