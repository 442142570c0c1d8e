/*
 * Converts values both ways between Python objects and automation variants. ToVariant tests the
 * Python type in a fixed order and passes integers, text, dates and decimals to helpers, while
 * FromVariant switches on the variant's type tag and uses the matching helpers for the way back.
 * Failures leave as C++ exceptions that pybind11 turns into Python errors. The code calls the
 * Python C API throughout, so the caller must hold the GIL.
 */
#include "python/conversion.h"

#include <datetime.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/datetime.h"
#include "python/dispatch_object.h"

namespace kx::python {

namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// The largest magnitude below which every integer is exact in a double.
constexpr int64_t kExactDoubleLimit = int64_t{1} << 53;

// PyDateTimeAPI is a pointer private to each source file that includes datetime.h, and the PyDate
// and PyDateTime check macros read through it. Functions here that use those macros call this
// first; with the pointer still null the macros would crash.
void EnsureDateTimeApi() {
  if (!PyDateTimeAPI) {
    PyDateTime_IMPORT;
    if (!PyDateTimeAPI) throw py::error_already_set();
  }
}

[[noreturn]] void ThrowPython(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw py::error_already_set();
}

std::string Repr(py::handle value) { return py::repr(value).cast<std::string>(); }

// Tries a signed 32-bit integer first, then the fallback the hint permits. With kInt32, 4294967295
// goes by its bits and arrives as -1; with kAny, 3000000000 becomes the double 3e9. What neither
// covers raises OverflowError.
ole::OleVariant IntToVariant(py::handle value, ParamHint hint) {
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  // -1 is also a legitimate value, so only the error indicator tells a failure apart. An overflow
  // returns -1 too, but sets the flag and no error.
  if (number == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow == 0) {
    if (number >= std::numeric_limits<int32_t>::min() &&
        number <= std::numeric_limits<int32_t>::max()) {
      return ole::OleVariant(static_cast<int32_t>(number));
    }
    if (hint == ParamHint::kInt32 && number > 0 && number <= 0xFFFFFFFFLL) {
      return ole::OleVariant(static_cast<int32_t>(static_cast<uint32_t>(number)));
    }
    // Beyond 2^53 a double skips integers: 9007199254740993 would silently become
    // 9007199254740992, so it is refused instead.
    if (hint == ParamHint::kAny && number >= -kExactDoubleLimit && number <= kExactDoubleLimit) {
      return ole::OleVariant(Variant::FromDouble(static_cast<double>(number)));
    }
  }
  ThrowPython(PyExc_OverflowError,
              Repr(value) + (hint == ParamHint::kInt32 ? " does not fit a 32-bit integer"
                                                       : " does not fit an automation number"));
}

const py::handle& DecimalType() {
  // The released reference is never given back, so no static destructor touches Python after the
  // interpreter has shut down.
  static const py::handle decimal_type =
      py::module_::import("decimal").attr("Decimal").cast<py::object>().release();
  return decimal_type;
}

// Currency is a 64-bit count of ten-thousandths; decimal rounds half to even.
ole::OleVariant DecimalToVariant(py::handle value) {
  const py::object scaled =
      py::reinterpret_steal<py::object>(PyNumber_Multiply(value.ptr(), py::int_(10000).ptr()));
  if (!scaled) throw py::error_already_set();
  // Under the default decimal context 12.34565 scales to 123456.5 and rounds to 123456, which is
  // 12.3456. A NaN or an infinity fails here, in the conversion to int, with Python's own error.
  const py::int_ raw(scaled.attr("to_integral_value")());
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(raw.ptr(), &overflow);
  if (overflow != 0) ThrowPython(PyExc_OverflowError, Repr(value) + " does not fit a currency");
  return ole::OleVariant(Variant::FromCurrencyRaw(number));
}

// The exponent moves and the digits stay, so a raw 125000 gives Decimal('12.5000') with its
// trailing zeros and no trip through a double.
py::object CurrencyToPython(int64_t raw) { return DecimalType()(raw).attr("scaleb")(-4); }

}  // namespace

ParamHint HintOf(const ole::TypeRef& type) {
  // Enumerations are 32-bit integers; a user type that names an interface takes objects,
  // for which no hint matters.
  if (type.type == ole::VarType::kInt32 || type.type == ole::VarType::kUserDefined) {
    return ParamHint::kInt32;
  }
  return ParamHint::kAny;
}

py::str TextToPython(std::u16string_view text) {
  // A fixed byte order makes the decoder keep a leading U+FEFF as a character; with 0 it would
  // take it for a byte order mark and drop it.
  int byte_order = kLittleEndian ? -1 : 1;
  PyObject* result =
      PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.data()),
                            static_cast<Py_ssize_t>(text.size() * 2), "surrogatepass", &byte_order);
  if (!result) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(result);
}

std::u16string TextFromPython(py::handle text) {
  // The codecs that name their byte order write no byte order mark. Plain "utf-16" would put one
  // in front, and it would become the first character of the text.
  PyObject* encoded = PyUnicode_AsEncodedString(
      text.ptr(), kLittleEndian ? "utf-16-le" : "utf-16-be", "surrogatepass");
  if (!encoded) throw py::error_already_set();
  const py::bytes bytes = py::reinterpret_steal<py::bytes>(encoded);
  char* data = nullptr;
  Py_ssize_t size = 0;
  PyBytes_AsStringAndSize(bytes.ptr(), &data, &size);
  std::u16string result(static_cast<size_t>(size) / 2, u'\0');
  std::memcpy(result.data(), data, result.size() * 2);
  return result;
}

ole::DATE DateFromPython(py::handle value) {
  EnsureDateTimeApi();
  py::object local = py::reinterpret_borrow<py::object>(value);
  int hour = 0, minute = 0, second = 0, microsecond = 0;
  // A datetime is also a date, so it is tested first. A plain date skips this branch and keeps the
  // zero time, midnight.
  if (PyDateTime_Check(value.ptr())) {
    if (!value.attr("tzinfo").is_none()) {
      local = value.attr("astimezone")().attr("replace")(py::arg("tzinfo") = py::none());
    }
    hour = PyDateTime_DATE_GET_HOUR(local.ptr());
    minute = PyDateTime_DATE_GET_MINUTE(local.ptr());
    second = PyDateTime_DATE_GET_SECOND(local.ptr());
    microsecond = PyDateTime_DATE_GET_MICROSECOND(local.ptr());
  } else if (!PyDate_Check(value.ptr())) {
    throw py::type_error("a datetime.datetime or datetime.date is needed");
  }
  const double day = EncodeDate(PyDateTime_GET_YEAR(local.ptr()), PyDateTime_GET_MONTH(local.ptr()),
                                PyDateTime_GET_DAY(local.ptr()));
  // Microseconds since midnight over those of a whole day: 18:00 is 64800e6 / 86400e6 = 0.75.
  const double fraction = ((hour * 3600.0 + minute * 60.0 + second) * 1e6 + microsecond) / 86400e6;
  // The fraction counts away from zero: 1899-12-29 06:00 is -1.25.
  return day >= 0 ? day + fraction : day - fraction;
}

py::object DateToPython(ole::DATE value) {
  EnsureDateTimeApi();
  const DateFields fields = DecodeDateTime(value);
  if (fields.year == 0) {
    throw py::value_error("the date " + std::to_string(value) + " lies outside years 1 to 9999");
  }
  // The time is carried in whole milliseconds, so the finer microseconds DateFromPython accepts do
  // not survive a round trip.
  PyObject* result =
      PyDateTime_FromDateAndTime(fields.year, fields.month, fields.day, fields.hour, fields.minute,
                                 fields.second, fields.millisecond * 1000);
  if (!result) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(result);
}

ole::OleVariant ToVariant(py::handle value, ParamHint hint) {
  EnsureDateTimeApi();
  if (value.is_none()) return ole::OleVariant();
  // Python's bool is a subclass of int, so this test has to precede the integer one, or True would
  // travel as the number 1.
  if (PyBool_Check(value.ptr())) return ole::OleVariant::FromBool(value.ptr() == Py_True);
  if (PyLong_Check(value.ptr())) {
    return IntToVariant(value, hint);
  }
  if (PyFloat_Check(value.ptr())) {
    return ole::OleVariant(Variant::FromDouble(PyFloat_AS_DOUBLE(value.ptr())));
  }
  if (PyUnicode_Check(value.ptr())) return ole::OleVariant(TextFromPython(value));
  if (PyBytes_Check(value.ptr())) {
    return ole::OleVariant(Variant::FromBytes(std::string(value.cast<std::string_view>())));
  }
  if (PyByteArray_Check(value.ptr()) || PyMemoryView_Check(value.ptr())) {
    const py::object bytes = py::reinterpret_steal<py::object>(PyBytes_FromObject(value.ptr()));
    if (!bytes) throw py::error_already_set();
    return ole::OleVariant(Variant::FromBytes(bytes.cast<std::string>()));
  }
  // Covers datetime.datetime as well, which derives from date.
  if (PyDate_Check(value.ptr())) return ole::OleVariant::FromDate(DateFromPython(value));
  if (py::isinstance<DispatchObject>(value)) {
    return ole::OleVariant::FromDispatch(value.cast<const DispatchObject&>().Object().Ptr());
  }
  if (py::isinstance(value, DecimalType())) return DecimalToVariant(value);
  // Other integer-like objects (IntEnum members are ints already; numpy integers are not).
  if (PyIndex_Check(value.ptr())) {
    // PyNumber_Index returns a real int, so the second pass ends in the integer branch, under the
    // same hint and range rules.
    const py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    if (!number) throw py::error_already_set();
    return ToVariant(number, hint);
  }
  throw py::type_error(std::string("cannot pass a value of type ") + Py_TYPE(value.ptr())->tp_name +
                       " to an automation object");
}

py::object FromVariant(const ole::OleVariant& value, DateStyle dates) {
  const Variant& plain = value.Value();
  switch (value.Type()) {
    // Both read as None, and None is sent as a default-constructed variant, so a null read and
    // written back does not stay distinct from an empty.
    case ole::VarType::kEmpty:
    case ole::VarType::kNull:
      return py::none();
    case ole::VarType::kInt32:
      return py::int_(plain.ToInt());
    case ole::VarType::kDouble:
      return py::float_(plain.ToDouble());
    case ole::VarType::kCurrency:
      return CurrencyToPython(plain.CurrencyRaw());
    case ole::VarType::kDate: {
      const double date = plain.ToDouble();
      // A day no calendar of datetime holds stays a number rather than failing the read.
      if (dates == DateStyle::kFloat || DecodeDateTime(date).year == 0) return py::float_(date);
      return DateToPython(date);
    }
    case ole::VarType::kBool:
      return py::bool_(plain.ToBool());
    case ole::VarType::kText:
      return TextToPython(plain.Text());
    case ole::VarType::kBytes:
      return py::bytes(plain.Bytes());
    case ole::VarType::kDispatch:
    case ole::VarType::kUnknown: {
      ole::ComPtr<ole::IDispatch> object = value.ToDispatch();
      if (!object) return py::none();
      return py::cast(DispatchObject(ole::AutoObject(std::move(object))));
    }
    case ole::VarType::kError:
      if (value.IsMissing()) return py::none();
      // Unsigned, so that a failure code reads in its usual form: -2147467259 comes out as
      // 2147500037, which is 0x80004005.
      return py::int_(static_cast<uint32_t>(value.Error()));
    default:
      throw py::type_error(std::string("an automation value of type ") +
                           ole::VarTypeName(value.Type()) + " has no Python counterpart");
  }
}

}  // namespace kx::python
