// The automation interfaces: late binding (IDispatch), type information (ITypeInfo,
// ITypeLib) and class factories (IClassFactory).
//
// Arguments of Invoke go in their natural order (the first parameter first) and a
// property put passes the new value as the last argument; named arguments are not part of
// this runtime.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "guid.h"
#include "hresult.h"
#include "ole_variant.h"
#include "unknown.h"

namespace kx::ole {

using DISPID = int32_t;
inline constexpr DISPID DISPID_UNKNOWN = -1;

// Invoke flags; a caller that cannot tell a method from a property get passes both.
inline constexpr uint16_t DISPATCH_METHOD = 1;
inline constexpr uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr uint16_t DISPATCH_PROPERTYPUT = 4;

enum class InvokeKind : uint16_t {
  kMethod = DISPATCH_METHOD,
  kPropertyGet = DISPATCH_PROPERTYGET,
  kPropertyPut = DISPATCH_PROPERTYPUT,
};

// What a failed member said, handed to late-bound callers with DISP_E_EXCEPTION.
struct ExcepInfo {
  HRESULT scode = S_OK;
  std::u16string source;       // the ProgID of the object's class
  std::u16string description;  // the error's message text
};

class ITypeInfo;
class ITypeLib;

class IDispatch : public IUnknown {
 public:
  static constexpr IID kIID = GuidLiteral("{00020400-0000-0000-C000-000000000046}");

  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, ITypeInfo** info) = 0;
  // names[0] is a member name, the rest names of its parameters; matched without regard
  // to case. Unknown names get DISPID_UNKNOWN and the call DISP_E_UNKNOWNNAME.
  virtual HRESULT GetIDsOfNames(const std::u16string* names, uint32_t count, DISPID* ids) = 0;
  // `result` and `excep_info` may be null; `arg_error` (may be null) receives the index
  // of the argument that failed to convert.
  virtual HRESULT Invoke(DISPID member, uint16_t flags, std::span<const OleVariant> args,
                         OleVariant* result, ExcepInfo* excep_info, uint32_t* arg_error) = 0;

 protected:
  ~IDispatch() = default;
};

enum class TypeKind : uint8_t { kEnum, kInterface, kDispatch, kCoclass };

// A type named in a signature: a base kind, or (kUserDefined) an enumeration or interface
// of the library by name.
struct TypeRef {
  VarType type = VarType::kVoid;
  std::u16string user_type;
};

struct TypeAttr {
  GUID guid;
  TypeKind kind = TypeKind::kInterface;
  std::u16string name;
  uint16_t functions = 0;    // members of an interface
  uint16_t variables = 0;    // members of an enumeration
  uint16_t implemented = 0;  // interfaces of a coclass / base interfaces of one
  uint16_t major_version = 0;
  uint16_t minor_version = 0;
  bool dual = false;
  bool dispatchable = false;
  bool creatable = false;
};

struct ParamDesc {
  std::u16string name;  // empty for the unnamed value of a property put
  TypeRef type;
  bool optional = false;
};

struct FuncDesc {
  DISPID memid = DISPID_UNKNOWN;
  InvokeKind kind = InvokeKind::kMethod;
  std::u16string name;
  std::vector<ParamDesc> params;  // the inputs, without the result
  TypeRef result;                 // kVoid for none; passed out as the retval parameter
  uint16_t vtable_slot = 0;       // counted from 0 over IUnknown and IDispatch first
  std::u16string help;
};

struct VarDesc {
  std::u16string name;
  int32_t value = 0;
};

struct LibAttr {
  GUID libid;
  uint16_t major_version = 0;
  uint16_t minor_version = 0;
  uint32_t lcid = 0;
};

class ITypeInfo : public IUnknown {
 public:
  static constexpr IID kIID = GuidLiteral("{00020401-0000-0000-C000-000000000046}");

  virtual HRESULT GetTypeAttr(TypeAttr* attr) = 0;
  // Members in slot order (TYPE_E_ELEMENTNOTFOUND past the end).
  virtual HRESULT GetFuncDesc(uint32_t index, FuncDesc* desc) = 0;
  // Enumeration members.
  virtual HRESULT GetVarDesc(uint32_t index, VarDesc* desc) = 0;
  virtual HRESULT GetIDsOfNames(const std::u16string* names, uint32_t count, DISPID* ids) = 0;
  // memid -1 documents the type itself.
  virtual HRESULT GetDocumentation(DISPID memid, std::u16string* name, std::u16string* help) = 0;
  // The interfaces a coclass implements (index 0 is its default), or an interface's base.
  virtual HRESULT GetImplTypeInfo(uint32_t index, ITypeInfo** info) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** lib, uint32_t* index) = 0;

 protected:
  ~ITypeInfo() = default;
};

class ITypeLib : public IUnknown {
 public:
  static constexpr IID kIID = GuidLiteral("{00020402-0000-0000-C000-000000000046}");

  virtual uint32_t GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, ITypeInfo** info) = 0;
  virtual HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** info) = 0;
  virtual HRESULT GetLibAttr(LibAttr* attr) = 0;
  // index -1 documents the library itself.
  virtual HRESULT GetDocumentation(int32_t index, std::u16string* name, std::u16string* help) = 0;

 protected:
  ~ITypeLib() = default;
};

class IClassFactory : public IUnknown {
 public:
  static constexpr IID kIID = GuidLiteral("{00000001-0000-0000-C000-000000000046}");

  // `outer` must be null: no object of this runtime can be aggregated.
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

}  // namespace kx::ole
