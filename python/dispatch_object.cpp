/*
 * Lets Python reach the members of an automation object by name. Attribute reads and writes look
 * the name up in a MemberTable built from the object's type information; a plain property is
 * fetched at once, while a method or indexed property becomes a BoundMember that waits for its
 * arguments. Member access ends in Invoke, which converts the arguments, calls the object and
 * converts the result. Without type information the name goes straight to the object. Tables are
 * shared through a process-wide map that only the GIL guards.
 */
#include "python/dispatch_object.h"

#include <map>
#include <span>
#include <utility>

#include "platform/ascii.h"
#include "python/conversion.h"

namespace kx::python {

namespace {

using ole::DISPATCH_METHOD;
using ole::DISPATCH_PROPERTYGET;
using ole::DISPATCH_PROPERTYPUT;

std::string Utf8(std::u16string_view text) { return TextToPython(text).cast<std::string>(); }

// Gathers the descriptions that share a name, ignoring case, into one MemberInfo, so a property's
// get and put end up side by side. The first spelling met is the one kept, and a later description
// of the same kind replaces the earlier one.
std::shared_ptr<const MemberTable> BuildTable(const ole::AutoObject& object,
                                              const ole::TypeAttr& attr) {
  auto table = std::make_shared<MemberTable>();
  table->interface_name = Utf8(attr.name);
  for (ole::FuncDesc& desc : object.Members()) {
    const std::string name = Utf8(desc.name);
    // An existing entry is left as it is, and `added` is true only at the first sight of a name,
    // which keeps `names` free of duplicates.
    auto [it, added] = table->by_lower_name.try_emplace(LowerAsciiCopy(name));
    if (added) {
      it->second.name = name;
      table->names.push_back(name);
    }
    switch (desc.kind) {
      case ole::InvokeKind::kPropertyGet:
        it->second.get = std::move(desc);
        break;
      case ole::InvokeKind::kPropertyPut:
        it->second.put = std::move(desc);
        break;
      case ole::InvokeKind::kMethod:
        it->second.method = std::move(desc);
        break;
    }
  }
  return table;
}

// Converts the arguments with the hints of the member's declared parameters and pads
// optional parameters left out with the "missing" marker; a count that does not fit is
// left for the object to refuse.
std::vector<ole::OleVariant> Arguments(std::span<const py::handle> args,
                                       const ole::FuncDesc* desc) {
  std::vector<ole::OleVariant> result;
  result.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    const ParamHint hint =
        desc && i < desc->params.size() ? HintOf(desc->params[i].type) : ParamHint::kAny;
    result.push_back(ToVariant(args[i], hint));
  }
  if (desc) {
    // Padding stops at the first parameter that is not optional. For one required and two optional
    // parameters, a single argument is followed by two markers, while an empty argument list gets
    // none.
    for (size_t i = args.size(); i < desc->params.size() && desc->params[i].optional; ++i) {
      result.push_back(ole::OleVariant::Missing());
    }
  }
  return result;
}

// The handles are borrowed: `args` must outlive the vector.
std::vector<py::handle> Handles(const py::args& args) {
  std::vector<py::handle> handles;
  handles.reserve(args.size());
  for (const py::handle arg : args) handles.push_back(arg);
  return handles;
}

py::object Invoke(const DispatchObject& self, std::string_view name, uint16_t flags,
                  std::span<const py::handle> args, const ole::FuncDesc* desc,
                  DateStyle dates = DateStyle::kDateTime) {
  // All arguments are converted before the object is called, so a value that cannot be converted
  // raises without any effect on the object.
  const std::vector<ole::OleVariant> values = Arguments(args, desc);
  // The GIL stays held: the objects take no locks, and a Release from another Python
  // thread must not run while one of their members does.
  const ole::OleVariant result = self.Object().Invoke(name, flags, values);
  return FromVariant(result, dates);
}

// The error has to be an AttributeError, since hasattr() and getattr() with a default recognize a
// missing name by that type alone.
[[noreturn]] void NoSuchAttribute(const DispatchObject& self, const std::string& name) {
  const std::shared_ptr<const MemberTable> table = self.Members();
  const std::string type = table ? table->interface_name : "DispatchObject";
  throw py::attribute_error("'" + type + "' object has no attribute '" + name + "'");
}

// A method or an indexed property reached as an attribute: calling it (or indexing it,
// for a property) invokes the member.
class BoundMember {
 public:
  // `info` must point into `table`, or both be null when there is no type information. `flags` is
  // a method, a property get, or both at once for an untyped member whose kind is unknown.
  BoundMember(DispatchObject object, std::shared_ptr<const MemberTable> table,
              const MemberInfo* info, std::string name, uint16_t flags)
      : object_(std::move(object)),
        table_(std::move(table)),
        info_(info),
        name_(std::move(name)),
        flags_(flags) {}

  py::object Call(const py::args& args, const py::kwargs& kwargs) const {
    if (kwargs && !kwargs.empty()) {
      throw py::type_error(name_ +
                           "() takes no keyword arguments: automation arguments go by "
                           "position");
    }
    const ole::FuncDesc* desc = nullptr;
    // The optionals are dereferenced unchecked. GetAttribute keeps this valid: it passes the
    // method flag only when `method` is filled, and the get flag with an `info` only when `get`
    // is.
    if (info_) desc = flags_ == DISPATCH_METHOD ? &*info_->method : &*info_->get;
    const std::vector<py::handle> handles = Handles(args);
    return Invoke(object_, name_, flags_, handles, desc);
  }

  py::object GetItem(const py::object& key) const {
    // An untyped member carries both flags and passes this test. Indexing then settles the
    // question, and the call below asks for a property get only.
    if (!(flags_ & DISPATCH_PROPERTYGET)) {
      throw py::type_error("'" + name_ + "' is a method: call it with ()");
    }
    const std::vector<py::handle> handles = KeyArguments(key);
    return Invoke(object_, name_, DISPATCH_PROPERTYGET, handles, info_ ? &*info_->get : nullptr);
  }

  void SetItem(const py::object& key, const py::object& value) const {
    std::vector<py::handle> handles = KeyArguments(key);
    // The new value follows the index arguments: `x[1, 2] = 5` is sent as 1, 2, 5.
    handles.push_back(value);
    const ole::FuncDesc* desc = info_ && info_->put ? &*info_->put : nullptr;
    Invoke(object_, name_, DISPATCH_PROPERTYPUT, handles, desc);
  }

  std::string Repr() const {
    const std::string owner = table_ ? table_->interface_name + "." : std::string();
    const char* kind = flags_ == DISPATCH_METHOD ? "method" : "indexed property";
    return "<lodrix " + std::string(kind) + " " + owner + name_ + ">";
  }

 private:
  // Python hands `x[1, 2]` over as one tuple, which is spread here into one argument per item; any
  // other key is a single argument. The handles are borrowed from `key`, which must stay alive
  // until the call is done.
  static std::vector<py::handle> KeyArguments(const py::object& key) {
    std::vector<py::handle> handles;
    if (py::isinstance<py::tuple>(key)) {
      for (const py::handle item : key) handles.push_back(item);
    } else {
      handles.push_back(key);
    }
    return handles;
  }

  DispatchObject object_;
  std::shared_ptr<const MemberTable> table_;  // keeps info_ alive
  const MemberInfo* info_;                    // null without type information
  std::string name_;
  uint16_t flags_;
};

// Python comes here only after its ordinary lookup has failed, so _get, _put and _call are found
// on the class first. Refusing underscore names keeps the probes that Python and its tools make,
// such as for __len__, from invoking a member.
py::object GetAttribute(const DispatchObject& self, const std::string& name) {
  if (name.empty() || name[0] == '_') NoSuchAttribute(self, name);
  if (std::shared_ptr<const MemberTable> table = self.Members()) {
    const MemberInfo* info = table->Find(name);
    if (!info) NoSuchAttribute(self, name);
    // A property with parameters, even optional ones, is an indexed property: `c.Item()`
    // and `c.Item(3)` both stay possible.
    if (info->get && info->get->params.empty()) {
      // The type information's spelling is sent, not the caller's, so `r.subject` asks for
      // "Subject" if that is how it is declared.
      return Invoke(self, info->name, DISPATCH_PROPERTYGET, {}, &*info->get);
    }
    if (info->get) {
      // The table goes along because `info` points into it.
      return py::cast(BoundMember(self, table, info, info->name, DISPATCH_PROPERTYGET));
    }
    if (info->method) {
      return py::cast(BoundMember(self, table, info, info->name, DISPATCH_METHOD));
    }
    throw py::attribute_error("'" + info->name + "' of '" + table->interface_name +
                              "' can only be set");
  }
  // Without type information a name is asked for as a property get or a call without
  // arguments, the way untyped script clients ask; one that wants arguments becomes a
  // BoundMember.
  try {
    // Merely reading the attribute may therefore run a method that needs no arguments; the value
    // of the attribute is then the method's result.
    return Invoke(self, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, nullptr);
  } catch (const ole::EDispatchError& error) {
    // An unknown name becomes an AttributeError and a complaint about the arguments yields
    // something to call or index. Any other error comes from the member itself and is passed on.
    if (error.Code() == ole::DISP_E_UNKNOWNNAME) NoSuchAttribute(self, name);
    if (error.Code() == ole::DISP_E_BADPARAMCOUNT || error.Code() == ole::DISP_E_PARAMNOTOPTIONAL) {
      return py::cast(
          BoundMember(self, nullptr, nullptr, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET));
    }
    throw;
  }
}

// Takes the Python object rather than the C++ one because the generic setter needs it. The class
// is bound without an instance dictionary, so a new underscore name fails there with
// AttributeError instead of being stored.
void SetAttribute(const py::object& self_object, const std::string& name, const py::object& value) {
  if (name.empty() || name[0] == '_') {
    if (PyObject_GenericSetAttr(self_object.ptr(), py::str(name).ptr(), value.ptr()) != 0) {
      throw py::error_already_set();
    }
    return;
  }
  const DispatchObject& self = self_object.cast<const DispatchObject&>();
  const ole::FuncDesc* desc = nullptr;
  // Held to the end of the function, since `desc` points into the table.
  const std::shared_ptr<const MemberTable> table = self.Members();
  std::string member = name;
  if (table) {
    const MemberInfo* info = table->Find(name);
    if (!info) NoSuchAttribute(self, name);
    if (info->put) desc = &*info->put;
    member = info->name;
  }
  // A member without a put is left for the object to refuse, with its own error.
  const py::handle handles[] = {value};
  Invoke(self, member, DISPATCH_PROPERTYPUT, handles, desc);
}

// The explicit forms (_get, _put, _call), for names Python cannot spell as attributes and
// for dates read as the plain DATE number. The table stays alive with `self`.
const ole::FuncDesc* Described(const DispatchObject& self, const std::string& name,
                               uint16_t flags) {
  const std::shared_ptr<const MemberTable> table = self.Members();
  const MemberInfo* info = table ? table->Find(name) : nullptr;
  // Null is no refusal: the call still goes out under the given name, only without hints and
  // without padding for optional parameters.
  if (!info) return nullptr;
  const std::optional<ole::FuncDesc>& desc = flags == DISPATCH_METHOD        ? info->method
                                             : flags == DISPATCH_PROPERTYPUT ? info->put
                                                                             : info->get;
  return desc ? &*desc : nullptr;
}

py::object Explicit(const DispatchObject& self, const std::string& name, uint16_t flags,
                    const py::args& args, bool date_as_float) {
  const std::vector<py::handle> handles = Handles(args);
  return Invoke(self, name, flags, handles, Described(self, name, flags),
                date_as_float ? DateStyle::kFloat : DateStyle::kDateTime);
}

// Two wrappers are equal when they stand for the same object, as its IUnknown says.
const void* Identity(const DispatchObject& object) {
  // COM requires a query for IUnknown to give the same pointer whichever interface it starts from,
  // which other interfaces do not promise. The result serves only as a value to compare and hash.
  return object.Object().Ptr().As<ole::IUnknown>().Get();
}

}  // namespace

// The key is lowered by the same function BuildTable used. The pointer returned is valid as long
// as the table lives, since a finished table is not changed.
const MemberInfo* MemberTable::Find(std::string_view name) const {
  const auto it = by_lower_name.find(LowerAsciiCopy(name));
  return it == by_lower_name.end() ? nullptr : &it->second;
}

// Answers from the wrapper's own cache, then from the shared map, and builds a table last. Null
// means either that the object has no type information, which is remembered, or that asking
// failed, in which case the next call asks again.
std::shared_ptr<const MemberTable> DispatchObject::Members() const {
  if (members_ || has_no_type_info_ || !object_) return members_;
  ole::IDispatch* object = object_.Dispatch();
  uint32_t count = 0;
  // A failure (another thread's object, say) is not remembered: the call that follows
  // reports it.
  if (ole::Failed(object->GetTypeInfoCount(&count))) return nullptr;
  if (count == 0) {
    has_no_type_info_ = true;
    return nullptr;
  }
  ole::ComPtr<ole::ITypeInfo> info;
  ole::TypeAttr attr;
  if (ole::Failed(object->GetTypeInfo(0, info.ReleaseAndGetAddressOf())) || !info ||
      ole::Failed(info->GetTypeAttr(&attr))) {
    return nullptr;
  }
  // One table per interface for the whole process; held by the GIL like everything here.
  static std::map<ole::GUID, std::shared_ptr<const MemberTable>> tables;
  // A null GUID identifies no interface. Sharing under it would give unrelated objects the first
  // one's members, so such a table stays with this wrapper and its copies.
  if (!attr.guid.IsNull()) {
    if (const auto it = tables.find(attr.guid); it != tables.end()) return members_ = it->second;
  }
  members_ = BuildTable(object_, attr);
  if (!attr.guid.IsNull()) tables.emplace(attr.guid, members_);
  return members_;
}

// Both classes must be registered before a member is read, because py::cast can wrap only types
// that pybind11 knows.
void BindDispatchObject(py::module_& module) {
  py::class_<BoundMember>(module, "BoundMember",
                          "A method or indexed property of an automation object, bound to "
                          "it: call it, or index an indexed property.")
      .def("__call__", &BoundMember::Call)
      .def("__getitem__", &BoundMember::GetItem)
      .def("__setitem__", &BoundMember::SetItem)
      .def("__repr__", &BoundMember::Repr);

  py::class_<DispatchObject>(module, "DispatchObject",
                             "An automation object whose members are reached by name at run "
                             "time. Made by lodrix.Dispatch or returned by another object.")
      .def("__getattr__", &GetAttribute)
      .def("__setattr__", &SetAttribute)
      .def("__dir__",
           [](const py::object& self) {
             // Goes to object's own __dir__, because dir() on `self` would land in this function
             // again.
             py::list names = py::module_::import("builtins")
                                  .attr("object")
                                  .attr("__dir__")(self)
                                  .cast<py::list>();
             if (const auto table = self.cast<const DispatchObject&>().Members()) {
               for (const std::string& name : table->names) names.append(name);
             }
             return names;
           })
      .def("__repr__",
           [](const DispatchObject& self) {
             const auto table = self.Members();
             return table ? "<lodrix.DispatchObject " + table->interface_name + ">"
                          : std::string("<lodrix.DispatchObject>");
           })
      .def(
          "__eq__",
          [](const DispatchObject& a, const DispatchObject& b) {
            // With is_operator a comparison to some other type yields NotImplemented rather than a
            // TypeError, so `obj == 3` is simply False. The hash uses the same pointer, so equal
            // wrappers hash alike.
            return Identity(a) == Identity(b);
          },
          py::is_operator())
      .def("__hash__",
           [](const DispatchObject& self) { return std::hash<const void*>()(Identity(self)); })
      .def(
          "_get",
          [](const DispatchObject& self, const std::string& name, const py::args& args,
             bool date_as_float) {
            // The flag comes after the variable arguments and so can be given by keyword only:
            // `_get("Items", 3, date_as_float=True)`.
            return Explicit(self, name, DISPATCH_PROPERTYGET, args, date_as_float);
          },
          py::arg("name"), py::arg("date_as_float") = false,
          "Property get by name, with the arguments of an indexed property.")
      .def(
          "_call",
          [](const DispatchObject& self, const std::string& name, const py::args& args,
             bool date_as_float) {
            return Explicit(self, name, DISPATCH_METHOD, args, date_as_float);
          },
          py::arg("name"), py::arg("date_as_float") = false, "Method call by name.")
      .def(
          "_put",
          [](const DispatchObject& self, const std::string& name, const py::args& args) {
            // The last argument is the value: `_put("Items", 2, x)` sets item 2 to x.
            if (args.empty()) throw py::type_error("_put() needs the value to set");
            Explicit(self, name, DISPATCH_PROPERTYPUT, args, false);
          },
          py::arg("name"), "Property put by name: the index arguments, then the value.");
}

}  // namespace kx::python
