/*
 * Implements a calculator COM object and describes it as a type library built in code. The library
 * description is made once, on first use; the dispatch table is then built from its first
 * interface, and the TCalculator constructor hands the table and the shared module to its base
 * class. Every interface method runs its body as a lambda inside Guard and returns Guard's
 * HRESULT, so a body reports failure by throwing. The member list, the Bind numbers and the method
 * order of ICalculator describe the same thing and must change together.
 */
#include "tests/automation/test_server/calculator.h"

#include "platform/exception.h"

namespace kx::ole::testing {

namespace {

// Shorthand for the types used repeatedly in the member list; the second field stays empty because
// only user-defined types carry a name.
const TypeSpec kText{VarType::kText, {}};
const TypeSpec kInt{VarType::kInt32, {}};
const TypeSpec kNone{VarType::kVoid, {}};

// Puts the whole description together before ValidateTypeLib sees it, since Child and Mode refer
// by name to an interface and an enumeration that are added after the member list.
TypeLibSpec Build() {
  TypeLibSpec lib;
  lib.name = "LodrixTest";
  lib.libid = kCalculatorLibId;
  lib.help = "Lodrix runtime test library";
  InterfaceSpec calc;
  calc.name = "ICalculator";
  calc.iid = kCalculatorIid;
  calc.help = "A calculator for tests";
  const auto get = InvokeKind::kPropertyGet;
  const auto put = InvokeKind::kPropertyPut;
  const auto method = InvokeKind::kMethod;
  // Entries follow the method order of ICalculator. A getter and its setter share a DISPID and
  // differ in the invoke kind, so position and DISPID drift apart: the Enabled setter is the tenth
  // entry but has DISPID 8.
  calc.members = {
      {1, get, "Name", {}, kText, "The name"},
      {1, put, "Name", {{{}, kText, false}}, kNone, "The name"},
      {2, method, "Add", {{"A", kInt, false}, {"B", kInt, false}}, kInt, "Adds two numbers"},
      {3, method, "Fail", {{"Message", kText, false}}, kNone, "Raises an error with the text"},
      {4, method, "FailWithCode", {{"Code", kInt, false}}, kNone, {}},
      {5, get, "Item", {{"Index", kInt, true}}, kInt, "Ten times the index, 0..9"},
      {6, get, "Child", {}, {VarType::kUserDefined, "ICalculator"}, "A new calculator"},
      {7, get, "Epoch", {}, {VarType::kDate, {}}, {}},
      {8, get, "Enabled", {}, {VarType::kBool, {}}, {}},
      {8, put, "Enabled", {{{}, {VarType::kBool, {}}, false}}, kNone, {}},
      {9, get, "Mode", {}, {VarType::kUserDefined, "CalcMode"}, {}},
      {9, put, "Mode", {{{}, {VarType::kUserDefined, "CalcMode"}, false}}, kNone, {}},
      {10, method, "Echo", {{"Value", {VarType::kVariant, {}}, false}}, {VarType::kVariant, {}}, {}},
  };
  lib.interfaces = {std::move(calc)};
  lib.coclasses = {{"Calculator", kCalculatorClsid, "Calculator Object", "ICalculator", true}};
  lib.enums = {{"CalcMode", kCalcModeGuid, {{"cmSimple", cmSimple}, {"cmScientific", cmScientific}}}};
  ValidateTypeLib(lib);
  return lib;
}

// The Bind numbers are the methods' positions counted from 1, not DISPIDs: Add is 3 here and has
// DISPID 2. Building the table completes the type library first, so the library is also destroyed
// after the table that was built from it.
const DispatchTable<ICalculator>& CalculatorTable() {
  static const DispatchTable<ICalculator> table(
      CalculatorTypeLibrary(), CalculatorTypeLibrary().interfaces[0], u"LodrixTest.Calculator",
      {Bind<&ICalculator::get_Name>(1), Bind<&ICalculator::put_Name>(2),
       Bind<&ICalculator::Add>(3), Bind<&ICalculator::Fail>(4),
       Bind<&ICalculator::FailWithCode>(5), Bind<&ICalculator::get_Item>(6),
       Bind<&ICalculator::get_Child>(7), Bind<&ICalculator::get_Epoch>(8),
       Bind<&ICalculator::get_Enabled>(9), Bind<&ICalculator::put_Enabled>(10),
       Bind<&ICalculator::get_Mode>(11), Bind<&ICalculator::put_Mode>(12),
       Bind<&ICalculator::Echo>(13)});
  return table;
}

}  // namespace

const TypeLibSpec& CalculatorTypeLibrary() {
  static const TypeLibSpec lib = Build();
  return lib;
}

// Function-local, so it is constructed on first use, and every caller gets the same module.
ServerModule& CalculatorModule() {
  static ServerModule module;
  return module;
}

TCalculator::TCalculator() : AutomationObject(CalculatorModule(), CalculatorTable()) {}

HRESULT TCalculator::get_Name(std::u16string* value) {
  return Guard([&] { *value = name_; });
}
HRESULT TCalculator::put_Name(const std::u16string& value) {
  return Guard([&] { name_ = value; });
}
HRESULT TCalculator::Add(int32_t a, int32_t b, int32_t* sum) {
  return Guard([&] {
    // Added in 64 bits because signed 32-bit overflow is undefined: 2147483647 + 1 gives
    // 2147483648, which exceeds INT32_MAX and throws before sum is written.
    const int64_t total = static_cast<int64_t>(a) + b;
    if (total > INT32_MAX || total < INT32_MIN) throw EOleSysError(DISP_E_OVERFLOW, "The sum does not fit");
    *sum = static_cast<int32_t>(total);
  });
}
HRESULT TCalculator::Fail(const std::u16string& message) {
  // Throws a plain Exception with no HRESULT of its own, unlike FailWithCode, which carries the
  // caller's code.
  return Guard([&] { throw Exception(std::string(message.begin(), message.end())); });
}
HRESULT TCalculator::FailWithCode(int32_t code) {
  return Guard([&] { throw EOleSysError(static_cast<HRESULT>(code), "Failed on request"); });
}
HRESULT TCalculator::get_Item(int32_t index, int32_t* value) {
  return Guard([&] {
    // Valid indexes are 0 to 9: index 9 yields 90, while 10 and -1 throw and leave value
    // unwritten.
    if (index < 0 || index > 9) throw EListError(index);
    *value = index * 10;
  });
}
HRESULT TCalculator::get_Child(ICalculator** value) {
  // Detach gives up the smart pointer's reference without releasing it, so the caller owns it and
  // must release it. Each call makes a separate object with default state.
  return Guard([&] { *value = MakeObject<TCalculator>().Detach(); });
}
HRESULT TCalculator::get_Epoch(DATE* value) {
  // Automation dates count days from 1899-12-30, with the time of day as the fraction.
  return Guard([&] { *value = 2.5; });  // 1900-01-01 12:00
}
HRESULT TCalculator::get_Enabled(VARIANT_BOOL* value) {
  return Guard([&] { *value = enabled_; });
}
HRESULT TCalculator::put_Enabled(VARIANT_BOOL value) {
  return Guard([&] { enabled_ = value; });
}
HRESULT TCalculator::get_Mode(CalcMode* value) {
  return Guard([&] { *value = mode_; });
}
HRESULT TCalculator::put_Mode(CalcMode value) {
  return Guard([&] { mode_ = value; });
}
HRESULT TCalculator::Echo(const OleVariant& value, OleVariant* result) {
  return Guard([&] { *result = value; });
}

}  // namespace kx::ole::testing
