// A small automation class for testing the runtime: every kind of member the Lodrix
// classes use (property get/put, methods with inputs and a result, an optional index, an
// object result, dates, booleans, enumerations, variants) and members that fail.
#pragma once

#include <cstdint>
#include <string>

#include "platform/automation/interfaces.h"
#include "platform/automation/object.h"
#include "platform/automation/server_module.h"
#include "platform/automation/type_library.h"

namespace kx::ole::testing {

// These identifiers tie the pieces together: the type library, the interface's kIID and the
// server's class entry all take them from here, so a changed value stays consistent.
inline constexpr GUID kCalculatorLibId = GuidLiteral("{6A1E3C55-0B7D-4E3B-9C1A-3F2D1B8E7A01}");
inline constexpr IID kCalculatorIid = GuidLiteral("{6A1E3C55-0B7D-4E3B-9C1A-3F2D1B8E7A02}");
inline constexpr CLSID kCalculatorClsid = GuidLiteral("{6A1E3C55-0B7D-4E3B-9C1A-3F2D1B8E7A03}");
inline constexpr GUID kCalcModeGuid = GuidLiteral("{6A1E3C55-0B7D-4E3B-9C1A-3F2D1B8E7A04}");
// The dispatch table in calculator.cpp spells the same text as a UTF-16 literal, so a change here
// has to be repeated there.
inline constexpr char kCalculatorProgId[] = "LodrixTest.Calculator";

// The fixed int32_t base gives the enumeration a known 32-bit size in method signatures. Build
// lists the same enumerators for the type library, so a new one must be added in both places.
enum CalcMode : int32_t { cmSimple = 0, cmScientific = 1 };

// Each method's trailing comment gives its position and its DISPID. The position is what Bind
// uses, so inserting a method in the middle renumbers all those after it, while appending one
// leaves the existing numbers alone. Results come back through the last pointer parameter, because
// the return value is the HRESULT.
class ICalculator : public IDispatch {
 public:
  // The same identifier that Build writes into the interface's description.
  static constexpr IID kIID = kCalculatorIid;

  virtual HRESULT get_Name(std::u16string* value) = 0;                     // 1, DISPID 1
  virtual HRESULT put_Name(const std::u16string& value) = 0;               // 2, DISPID 1
  virtual HRESULT Add(int32_t a, int32_t b, int32_t* sum) = 0;             // 3, DISPID 2
  virtual HRESULT Fail(const std::u16string& message) = 0;                 // 4, DISPID 3
  virtual HRESULT FailWithCode(int32_t code) = 0;                          // 5, DISPID 4
  virtual HRESULT get_Item(int32_t index, int32_t* value) = 0;             // 6, DISPID 5
  virtual HRESULT get_Child(ICalculator** value) = 0;                      // 7, DISPID 6
  virtual HRESULT get_Epoch(DATE* value) = 0;                              // 8, DISPID 7
  virtual HRESULT get_Enabled(VARIANT_BOOL* value) = 0;                    // 9, DISPID 8
  virtual HRESULT put_Enabled(VARIANT_BOOL value) = 0;                     // 10, DISPID 8
  virtual HRESULT get_Mode(CalcMode* value) = 0;                           // 11, DISPID 9
  virtual HRESULT put_Mode(CalcMode value) = 0;                            // 12, DISPID 9
  virtual HRESULT Echo(const OleVariant& value, OleVariant* result) = 0;  // 13, DISPID 10

 protected:
  // Protected and non-virtual, so code holding an ICalculator pointer cannot delete the object;
  // its lifetime is governed by reference counting through Release.
  ~ICalculator() = default;
};

// Returns a reference to one description that is built on the first call and lives until static
// destruction.
const TypeLibSpec& CalculatorTypeLibrary();
ServerModule& CalculatorModule();

// Only the three fields below belong to an individual object; the module and dispatch table are
// shared by all instances. Changing a calculator therefore does not affect the one its get_Child
// returns.
class TCalculator : public AutomationObject<ICalculator> {
 public:
  TCalculator();

  HRESULT get_Name(std::u16string* value) override;
  HRESULT put_Name(const std::u16string& value) override;
  HRESULT Add(int32_t a, int32_t b, int32_t* sum) override;
  HRESULT Fail(const std::u16string& message) override;
  HRESULT FailWithCode(int32_t code) override;
  HRESULT get_Item(int32_t index, int32_t* value) override;
  HRESULT get_Child(ICalculator** value) override;
  HRESULT get_Epoch(DATE* value) override;
  HRESULT get_Enabled(VARIANT_BOOL* value) override;
  HRESULT put_Enabled(VARIANT_BOOL value) override;
  HRESULT get_Mode(CalcMode* value) override;
  HRESULT put_Mode(CalcMode value) override;
  HRESULT Echo(const OleVariant& value, OleVariant* result) override;

 private:
  std::u16string name_ = u"calculator";
  // VARIANT_TRUE is -1, not 1. The getter hands back the stored value unconverted, so compare it
  // with VARIANT_FALSE rather than with 1.
  VARIANT_BOOL enabled_ = VARIANT_TRUE;
  CalcMode mode_ = cmSimple;
};

}  // namespace kx::ole::testing
