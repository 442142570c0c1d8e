/*
 * Publishes the enumerations of the registered type library in a Python module, each as an IntEnum
 * class and its members also as module constants. A library that cannot be loaded raises nothing:
 * the reason is returned as text, and no text means the library was loaded.
 */
#include "python/enumerations.h"

#include "platform/automation/client.h"
#include "platform/automation/error_info.h"
#include "python/conversion.h"
#include "server/Lodrix_TLB.h"

namespace kx::python {

namespace {

std::string Utf8(std::u16string_view text) { return TextToPython(text).cast<std::string>(); }

// What the module already has wins. If two enumerations share a member name, the first keeps the
// constant and the other is reached through its class.
void SetIfAbsent(py::module_& module, const std::string& name, const py::object& value) {
  if (!py::hasattr(module, name.c_str())) module.attr(name.c_str()) = value;
}

}  // namespace

std::optional<std::string> LoadEnumerations(py::module_& module) {
  ole::ComPtr<ole::ITypeLib> library;
  const ole::HRESULT hr =
      ole::LoadRegTypeLib(lodrix::LIBID_Lodrix, lodrix::kLodrixMajorVersion, &library);
  if (ole::Failed(hr) || !library) {
    std::string reason = "the Lodrix type library is not registered: " + ole::HResultText(hr);
    if (const std::optional<ole::ErrorInfo> info = ole::GetErrorInfo()) {
      if (!info->description.empty()) reason += " (" + Utf8(info->description) + ")";
    }
    return reason;
  }
  const py::object int_enum = py::module_::import("enum").attr("IntEnum");
  const uint32_t count = library->GetTypeInfoCount();
  for (uint32_t i = 0; i < count; ++i) {
    ole::ComPtr<ole::ITypeInfo> info;
    ole::TypeAttr attr;
    // An entry that cannot be read is passed over like one that is no enumeration, so the rest
    // still load.
    if (ole::Failed(library->GetTypeInfo(i, info.ReleaseAndGetAddressOf())) || !info ||
        ole::Failed(info->GetTypeAttr(&attr)) || attr.kind != ole::TypeKind::kEnum) {
      continue;
    }
    py::list members;
    std::vector<std::pair<std::string, int32_t>> values;
    for (uint32_t j = 0; j < attr.variables; ++j) {
      ole::VarDesc desc;
      if (ole::Failed(info->GetVarDesc(j, &desc))) break;
      values.emplace_back(Utf8(desc.name), desc.value);
      members.append(py::make_tuple(values.back().first, desc.value));
    }
    const std::string name = Utf8(attr.name);
    const py::object enumeration =
        int_enum(name, members, py::arg("module") = module.attr("__name__"));
    SetIfAbsent(module, name, enumeration);
    // Goes by the collected names, since iterating over an IntEnum leaves out aliases, the later
    // names of a repeated value.
    for (const auto& [member, value] : values) {
      SetIfAbsent(module, member, enumeration.attr(member.c_str()));
    }
  }
  return std::nullopt;
}

}  // namespace kx::python
