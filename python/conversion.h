// Values between Python and automation variants: str <-> UTF-16 text (lone surrogates
// kept), bytes <-> byte strings, int/float/bool/None, datetime <-> DATE,
// decimal.Decimal <-> currency, and object references wrapped as DispatchObject.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

#include "platform/automation/interfaces.h"

namespace kx::python {

namespace py = pybind11;

// What the receiving parameter is declared as, where the type information says so. A
// 32-bit integer parameter also takes unsigned 32-bit values by their bits, so property
// tags such as 0x8005001F pass as written; elsewhere an int beyond 32 bits travels as a
// double.
enum class ParamHint { kAny, kInt32 };

ParamHint HintOf(const ole::TypeRef& type);

// Raise TypeError for a Python value with no automation counterpart and OverflowError
// for an int that fits neither 32 bits nor a double exactly.
ole::OleVariant ToVariant(py::handle value, ParamHint hint = ParamHint::kAny);

// A DATE as a float or as datetime.datetime (naive: the server's dates are wall-clock
// times), to the millisecond.
enum class DateStyle { kDateTime, kFloat };
py::object FromVariant(const ole::OleVariant& value, DateStyle dates = DateStyle::kDateTime);

py::str TextToPython(std::u16string_view text);
std::u16string TextFromPython(py::handle text);

// datetime.datetime (or date) <-> OLE automation date. An aware datetime is first taken
// to the process's local time. A DATE outside years 1..9999 raises ValueError.
ole::DATE DateFromPython(py::handle value);
py::object DateToPython(ole::DATE value);

}  // namespace kx::python
