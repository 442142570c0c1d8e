// The Python face of an automation object: attributes and calls resolved by name at run
// time, as the object's type information describes its members.
//
// An attribute read is a property get when the name is a property without parameters, and
// a BoundMember (to call) when it is a method or an indexed property:
// `r.Subject`, `r.Execute()`, `props.Items(0)` or `props.Items[0]`. An attribute write is
// a property put. Names are matched without regard to case, as automation matches them;
// names that begin with an underscore are Python's own and never reach the object.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/automation/auto_object.h"

namespace kx::python {

namespace py = pybind11;

// What the type information says of one member name: a property may have a get and a
// put under the same name.
struct MemberInfo {
  std::string name;  // as the type information spells it
  std::optional<ole::FuncDesc> get;
  std::optional<ole::FuncDesc> put;
  std::optional<ole::FuncDesc> method;
};

// The members of one interface. Tables are shared by every object of the interface.
struct MemberTable {
  std::string interface_name;
  std::vector<std::string> names;  // each member name once, in slot order
  std::unordered_map<std::string, MemberInfo> by_lower_name;

  const MemberInfo* Find(std::string_view name) const;
};

class DispatchObject {
 public:
  explicit DispatchObject(ole::AutoObject object) : object_(std::move(object)) {}

  const ole::AutoObject& Object() const { return object_; }
  // The members from the object's type information; null for an object without any (its
  // members are then found by asking the object for each name).
  std::shared_ptr<const MemberTable> Members() const;

 private:
  ole::AutoObject object_;
  mutable std::shared_ptr<const MemberTable> members_;
  mutable bool has_no_type_info_ = false;
};

// Registers DispatchObject and BoundMember with the module.
void BindDispatchObject(py::module_& module);

}  // namespace kx::python
