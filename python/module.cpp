// The Python module `lodrix`: late-bound access to automation objects, as scripting
// clients have it on Windows.
//
//   import lodrix
//   r = lodrix.Dispatch("Lodrix.VandrellMsgReader")
//   r.FileName = "samples/quarterly-review.msg"; r.FileFormat = lodrix.mfMSG; r.Execute()
//   print(r.Subject, r.Properties.AttachmentCount)
//
// The module reaches the classes only through the automation runtime (the registry, the
// server library's class factory, IDispatch), never by linking them.
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>

#include <exception>
#include <optional>
#include <string>

#include "kxmsg/version.h"
#include "platform/automation/auto_object.h"
#include "platform/automation/hresult.h"
#include "python/conversion.h"
#include "python/dispatch_object.h"
#include "python/enumerations.h"

namespace py = pybind11;

namespace kx::python {
namespace {

// DispatchError is a plain Python class, so scripts can make and pickle one like any
// other exception. `hresult` is the code as an unsigned 32-bit number, the way the codes
// are written (0x80020009), so `error.hresult == 0x80070002` reads as documented.
constexpr const char kDispatchErrorSource[] = R"(
class DispatchError(Exception):
    """A failed call into an automation object.

    description -- what the object said of the failure (str(error) is this text)
    hresult     -- the result code, unsigned: 0x80020009, not -2147352567
    source      -- the ProgID of the class that failed, or "" when none is known
    """

    def __init__(self, description="", hresult=0, source=""):
        super().__init__(description, hresult, source)
        self.description = description
        self.hresult = hresult
        self.source = source

    def __str__(self):
        return self.description
)";

// Borrowed from the module, which holds it for the life of the interpreter.
PyObject* dispatch_error_type = nullptr;

void SetDispatchError(ole::HRESULT code, const std::u16string& description,
                      const std::u16string& source) {
  const py::str text =
      description.empty() ? py::str(ole::HResultText(code)) : TextToPython(description);
  const py::object error = py::handle(dispatch_error_type)(
      text, py::int_(static_cast<uint32_t>(code)), TextToPython(source));
  PyErr_SetObject(dispatch_error_type, error.ptr());
}

void TranslateErrors(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ole::EDispatchError& e) {
    SetDispatchError(e.Code(), e.Description(), e.Source());
  } catch (const ole::EOleSysError& e) {
    SetDispatchError(e.Code(), TextFromPython(py::str(e.what())), u"");
  }
}

// Reads the enumerations once they can be read; until then every look-up tries again.
std::optional<std::string> EnsureEnumerations(py::module_& module) {
  static bool loaded = false;
  if (loaded) return std::nullopt;
  std::optional<std::string> reason = LoadEnumerations(module);
  loaded = !reason;
  return reason;
}

py::object Dispatch(const py::object& what) {
  if (py::isinstance<DispatchObject>(what)) return what;
  if (!py::isinstance<py::str>(what)) {
    throw py::type_error("Dispatch() takes a ProgID or \"{CLSID}\" text");
  }
  return py::cast(DispatchObject(ole::AutoObject::Create(TextFromPython(what))));
}

}  // namespace
}  // namespace kx::python

PYBIND11_MODULE(lodrix, module) {
  using namespace kx::python;
  module.doc() =
      "Late-bound access to automation objects: Dispatch(progid) makes an object whose "
      "members are resolved by name at run time; the enumerations of the Lodrix type "
      "library appear as module attributes (mfMSG, ...) once Lodrix is registered.";
  module.attr("__version__") = LODRIX_VERSION_STRING;

  py::exec(kDispatchErrorSource, module.attr("__dict__"));
  dispatch_error_type = module.attr("DispatchError").ptr();
  py::register_exception_translator(&TranslateErrors);

  BindDispatchObject(module);

  module.def("Dispatch", &Dispatch, py::arg("prog_id"),
             "Makes an object of a registered class by ProgID (\"Lodrix.VandrellMsgReader\") "
             "or by \"{CLSID}\"; given a DispatchObject, returns it.");
  module.def(
      "ToOleDate", [](const py::object& value) { return DateFromPython(value); }, py::arg("value"),
      "A datetime.datetime or datetime.date as an OLE automation date.");
  module.def(
      "FromOleDate", [](double value) { return DateToPython(value); }, py::arg("value"),
      "An OLE automation date (days since 1899-12-30) as a naive datetime.datetime.");

  // Module attributes the module does not hold are looked for among the enumerations.
  // The functions find the module by name rather than holding it, which would make a
  // cycle through the module's own dictionary.
  const std::string name = module.attr("__name__").cast<std::string>();
  module.def("__getattr__", [name](const std::string& attribute) -> py::object {
    std::optional<std::string> reason;
    if (attribute.rfind("__", 0) != 0) {
      py::module_ self = py::module_::import(name.c_str());
      reason = EnsureEnumerations(self);
      if (py::hasattr(self, attribute.c_str())) return self.attr(attribute.c_str());
    }
    std::string text = "module '" + name + "' has no attribute '" + attribute + "'";
    if (reason) text += " (" + *reason + ")";
    throw py::attribute_error(text);
  });
  module.def("__dir__", [name]() {
    py::module_ self = py::module_::import(name.c_str());
    EnsureEnumerations(self);
    return py::list(self.attr("__dict__"));
  });
}
