// The enumerations of the Lodrix type library as module attributes (lodrix.mfMSG,
// lodrix.MessageFormat.mfEML, ...), read from the registered type library on first use,
// so that importing the module needs no registration.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace kx::python {

namespace py = pybind11;

// Adds each enumeration as an enum.IntEnum class and each of its members to the module,
// next to (never over) what the module already holds. Returns why nothing could be read
// when the type library is not registered or does not load; a failure is not remembered,
// so a later registration is seen.
std::optional<std::string> LoadEnumerations(py::module_& module);

}  // namespace kx::python
