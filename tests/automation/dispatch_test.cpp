// Late binding, errors, the apartment rule and reference counting, on the runtime's test
// class made directly in this process.
#include <gtest/gtest.h>

#include <thread>

#include "platform/automation/auto_object.h"
#include "platform/automation/error_info.h"
#include "tests/automation/test_server/calculator.h"

namespace kx::ole {
namespace {

using testing::CalculatorModule;
using testing::ICalculator;
using testing::TCalculator;

// Makes the object in this process with no registry or library load. Each call gives a new one
// named "calculator", so a test may change its object freely.
AutoObject NewCalculator() { return AutoObject(ComPtr<IDispatch>(MakeObject<TCalculator>())); }

// Invoke without the helper, as a bare client calls it.
HRESULT RawInvoke(IDispatch* object, std::u16string name, uint16_t flags,
                  std::vector<OleVariant> args, OleVariant* result = nullptr,
                  ExcepInfo* excep = nullptr, uint32_t* arg_error = nullptr) {
  // A name that is not found returns its own code and Invoke is not reached, so a test can tell a
  // failed lookup from a failed call.
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(&name, 1, &id);
  if (Failed(hr)) return hr;
  return object->Invoke(id, flags, args, result, excep, arg_error);
}

// Goes through AutoObject, which looks up each member by name, and checks that values keep their
// type on the way in and out.
TEST(Dispatch, PropertiesAndMethodsByName) {
  AutoObject calc = NewCalculator();
  EXPECT_EQ(calc.Get("Name").ToText(), u"calculator");
  calc.Put("name", OleVariant(u"Ada"));  // names are matched without regard to case
  EXPECT_EQ(calc.Get("NAME").ToText(), u"Ada");
  EXPECT_EQ(calc.Call("Add", {OleVariant(40), OleVariant(2)}).ToInt32(), 42);
  // Arguments are coerced as automation coerces them: text digits to a number.
  EXPECT_EQ(calc.Call("Add", {OleVariant(u"40"), OleVariant(Variant::FromDouble(2.4))}).ToInt32(),
            42);
  // The type is checked apart from the value: a date that came back as a plain number would still
  // read 2.5.
  EXPECT_EQ(calc.Get("Epoch").Type(), VarType::kDate);
  EXPECT_DOUBLE_EQ(calc.Get("Epoch").ToDate(), 2.5);
  EXPECT_EQ(calc.Get("Enabled").Type(), VarType::kBool);
  calc.Put("Enabled", OleVariant::FromBool(false));
  EXPECT_FALSE(calc.Get("Enabled").ToBool());
  calc.Put("Mode", OleVariant(testing::cmScientific));
  EXPECT_EQ(calc.Get("Mode").ToInt32(), testing::cmScientific);
  // Bytes that are not printable text must come back unchanged, without being treated as a string
  // on the way.
  EXPECT_EQ(calc.Call("Echo", {OleVariant(Variant::FromBytes("\x01\x02"))}).Value().Bytes(),
            "\x01\x02");
}

TEST(Dispatch, IndexedPropertyWithOptionalIndex) {
  AutoObject calc = NewCalculator();
  // The property gives ten times its index, so 7 gives 70. Leaving the index out and passing the
  // Missing placeholder both mean index 0, and 0 times 10 is 0.
  EXPECT_EQ(calc.Get("Item", {OleVariant(7)}).ToInt32(), 70);
  EXPECT_EQ(calc.Get("Item").ToInt32(), 0);  // left out: the index's default
  EXPECT_EQ(calc.Get("Item", {OleVariant::Missing()}).ToInt32(), 0);
}

TEST(Dispatch, ObjectResultsComeBackAsObjects) {
  AutoObject calc = NewCalculator();
  // Counts are compared with this starting value because calc is already alive. The inner block
  // ends before the last check so that child and echoed have both let go of the second object.
  const long before = CalculatorModule().ObjectCount();
  {
    AutoObject child = calc.GetObject("Child");
    ASSERT_TRUE(child);
    EXPECT_EQ(CalculatorModule().ObjectCount(), before + 1);
    child.Put("Name", OleVariant(u"child"));
    EXPECT_EQ(child.Get("Name").ToText(), u"child");
    // The child was renamed just above; the parent keeping its own name shows that they are two
    // objects with separate state.
    EXPECT_EQ(calc.Get("Name").ToText(), u"calculator");
    // An object passed in a variant and handed back is the same object.
    OleVariant echoed = calc.Call("Echo", {OleVariant::FromDispatch(child.Ptr())});
    EXPECT_EQ(echoed.Dispatch(), child.Dispatch());
  }
  EXPECT_EQ(CalculatorModule().ObjectCount(), before);
}

TEST(Dispatch, BindingFailuresGiveTheirCodes) {
  AutoObject calc = NewCalculator();
  IDispatch* raw = calc.Dispatch();

  // The first name is a member and the rest are parameters of it. The lookup ignores case, so "b"
  // finds B. "C" is no parameter of Add and is used by the second lookup alone, which passes a
  // count of 4.
  std::u16string names[] = {u"Add", u"b", u"A", u"C"};
  DISPID ids[4];
  EXPECT_EQ(raw->GetIDsOfNames(names, 3, ids), S_OK);
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], 1);  // parameter names give their positions
  EXPECT_EQ(ids[2], 0);
  EXPECT_EQ(raw->GetIDsOfNames(names, 4, ids), DISP_E_UNKNOWNNAME);
  // The name that failed gets DISPID_UNKNOWN, so a caller can see which one it was.
  EXPECT_EQ(ids[3], DISPID_UNKNOWN);
  std::u16string unknown = u"Subtract";
  EXPECT_EQ(raw->GetIDsOfNames(&unknown, 1, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);

  // Each row breaks one rule. A Missing argument differs from a Null one: the first says that a
  // required input was left out, the second is a value that cannot become a number. Name refuses
  // an object because it takes text, and Epoch refuses a put because it has no setter.
  const struct {
    const char16_t* name;
    uint16_t flags;
    std::vector<OleVariant> args;
    HRESULT expected;
  } cases[] = {
      {u"Add", DISPATCH_METHOD, {OleVariant(1)}, DISP_E_BADPARAMCOUNT},
      {u"Add", DISPATCH_METHOD, {OleVariant(1), OleVariant(2), OleVariant(3)}, DISP_E_BADPARAMCOUNT},
      {u"Add", DISPATCH_METHOD, {OleVariant(1), OleVariant::Missing()}, DISP_E_PARAMNOTOPTIONAL},
      {u"Add", DISPATCH_METHOD, {OleVariant(1), OleVariant(u"two")}, DISP_E_TYPEMISMATCH},
      {u"Add", DISPATCH_METHOD, {OleVariant(1), OleVariant(Variant::Null())}, DISP_E_TYPEMISMATCH},
      {u"Add", DISPATCH_PROPERTYPUT, {OleVariant(1)}, DISP_E_MEMBERNOTFOUND},
      {u"Epoch", DISPATCH_PROPERTYPUT, {OleVariant(1)}, DISP_E_MEMBERNOTFOUND},
      {u"Item", DISPATCH_PROPERTYGET, {OleVariant(1), OleVariant(2)}, DISP_E_BADPARAMCOUNT},
      {u"Name", DISPATCH_PROPERTYPUT, {OleVariant::FromDispatch(raw)}, DISP_E_TYPEMISMATCH},
  };
  for (const auto& c : cases) {
    // Starts at a value no argument here could have, so the check below shows that the call wrote
    // it.
    uint32_t arg_error = 99;
    EXPECT_EQ(RawInvoke(raw, c.name, c.flags, c.args, nullptr, nullptr, &arg_error), c.expected)
        << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    // Rows with two arguments have the bad one second, and positions count from 0 in the order
    // given, so 1 is expected. The size test leaves out the Name row, whose single argument is the
    // bad one.
    if (c.expected == DISP_E_TYPEMISMATCH && c.args.size() == 2) {
      EXPECT_EQ(arg_error, 1u);
    }
  }
  OleVariant result;
  // Skips the name lookup and uses an id that no member has, which Invoke has to refuse by itself.
  EXPECT_EQ(raw->Invoke(999, DISPATCH_METHOD, {}, &result, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(calc.Get("Name").ToText(), u"calculator");  // nothing above changed the object
}

TEST(Dispatch, MemberErrorsReachLateBoundCallersWithTheirText) {
  AutoObject calc = NewCalculator();
  OleVariant result;
  ExcepInfo excep;
  // The returned code says just that the member failed. The member's own code, text and source
  // travel in excep.
  EXPECT_EQ(RawInvoke(calc.Dispatch(), u"Fail", DISPATCH_METHOD, {OleVariant(u"It broke")},
                      &result, &excep),
            DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, E_UNEXPECTED);
  EXPECT_EQ(excep.description, u"It broke");
  EXPECT_EQ(excep.source, u"LodrixTest.Calculator");
  EXPECT_FALSE(GetErrorInfo());  // taken into the exception information

  // An error carrying a system failure code keeps that code.
  try {
    // The failure code is above INT32_MAX, so it is cast to carry the same bits as a negative
    // number, and the check casts it back before comparing.
    calc.Call("FailWithCode", {OleVariant(static_cast<int32_t>(0x80030002))});
    FAIL() << "no error";
  } catch (const EDispatchError& e) {
    EXPECT_EQ(static_cast<uint32_t>(e.Code()), 0x80030002u);
    EXPECT_EQ(e.Description(), u"Failed on request");
    EXPECT_EQ(e.Source(), u"LodrixTest.Calculator");
  }
  // The class library's own errors keep their text.
  try {
    // Valid indexes run from 0 to 9, so 10 is the first one past the end.
    calc.Get("Item", {OleVariant(10)});
    FAIL() << "no error";
  } catch (const EDispatchError& e) {
    EXPECT_EQ(e.Code(), E_UNEXPECTED);
    EXPECT_STREQ(e.what(), "List index out of bounds (10)");
  }
}

TEST(Dispatch, EarlyBoundCallersFindTheErrorInfo) {
  ComPtr<TCalculator> calc = MakeObject<TCalculator>();
  ICalculator* early = calc.Get();
  // A direct call returns the member's own code, where Invoke would return DISP_E_EXCEPTION. The
  // text has to be fetched separately through GetErrorInfo.
  EXPECT_EQ(early->Fail(u"Early failure"), E_UNEXPECTED);
  std::optional<ErrorInfo> info = GetErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->description, u"Early failure");
  EXPECT_EQ(info->source, u"LodrixTest.Calculator");
  EXPECT_EQ(info->iid, testing::kCalculatorIid);
  EXPECT_FALSE(GetErrorInfo());  // taken once
  int32_t sum = 0;
  // INT32_MAX + 1 does not fit in 32 bits, so it is reported as an overflow and does not wrap
  // round. The next call shows that the object still works.
  EXPECT_EQ(early->Add(INT32_MAX, 1, &sum), DISP_E_OVERFLOW);
  EXPECT_EQ(early->Add(2, 3, &sum), S_OK);
  EXPECT_EQ(sum, 5);
}

TEST(Dispatch, CallsFromAnotherThreadAreRefusedAndTouchNothing) {
  ComPtr<TCalculator> calc = MakeObject<TCalculator>();
  // All start as S_OK, so a result that the thread did not set fails the check below.
  HRESULT put = S_OK, get = S_OK, invoke = S_OK, names = S_OK, info = S_OK;
  std::thread other([&] {
    put = calc->put_Name(u"from elsewhere");
    std::u16string name;
    get = calc->get_Name(&name);
    invoke = calc->Invoke(1, DISPATCH_PROPERTYPUT, std::vector<OleVariant>{OleVariant(u"x")},
                          nullptr, nullptr, nullptr);
    std::u16string member = u"Name";
    DISPID id;
    names = calc->GetIDsOfNames(&member, 1, &id);
    ITypeInfo* type_info = nullptr;
    info = calc->GetTypeInfo(0, &type_info);
  });
  // The thread writes to these locals by reference. Joining first means that the writes are
  // finished and visible before they are read.
  other.join();
  for (HRESULT hr : {put, get, invoke, names, info}) EXPECT_EQ(hr, RPC_E_WRONG_THREAD);
  std::u16string name;
  // Back on the thread that made the object the call works, and the old name shows that neither
  // the direct put nor the one through Invoke took effect.
  EXPECT_EQ(calc->get_Name(&name), S_OK);
  EXPECT_EQ(name, u"calculator");
}

TEST(Dispatch, ReferenceCountingFreesOnTheLastRelease) {
  const long before = CalculatorModule().ObjectCount();
  // Detach hands over the pointer with its one reference, so from here the test counts by hand:
  // AddRef makes 2, QueryInterface makes 3, and the three releases give 2, 1 and 0.
  TCalculator* raw = MakeObject<TCalculator>().Detach();
  EXPECT_EQ(CalculatorModule().ObjectCount(), before + 1);
  EXPECT_EQ(raw->AddRef(), 2u);
  void* as_dispatch = nullptr;
  EXPECT_EQ(raw->QueryInterface(IDispatch::kIID, &as_dispatch), S_OK);
  EXPECT_EQ(as_dispatch, static_cast<IDispatch*>(raw));
  // A non-null start shows that a refused interface clears the result. The refusal adds no
  // reference, which the counts below would reveal.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(raw->QueryInterface(IClassFactory::kIID, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(raw->QueryInterface(IUnknown::kIID, nullptr), E_POINTER);
  EXPECT_EQ(raw->Release(), 2u);
  EXPECT_EQ(raw->Release(), 1u);
  // The object is still alive with one reference left, so releasing the others must not have freed
  // it.
  EXPECT_EQ(CalculatorModule().ObjectCount(), before + 1);
  EXPECT_EQ(raw->Release(), 0u);  // freed here; LeakSanitizer would tell otherwise
  EXPECT_EQ(CalculatorModule().ObjectCount(), before);
}

// Reads the description that a client sees. Position in the list matters here, as it fixes each
// member's slot.
TEST(Dispatch, TypeInformationListsTheMembersInSlotOrder) {
  AutoObject calc = NewCalculator();
  std::vector<FuncDesc> members = calc.Members();
  ASSERT_EQ(members.size(), 13u);
  EXPECT_EQ(members[0].name, u"Name");
  EXPECT_EQ(members[0].kind, InvokeKind::kPropertyGet);
  EXPECT_EQ(members[1].kind, InvokeKind::kPropertyPut);
  EXPECT_EQ(members[2].name, u"Add");
  ASSERT_EQ(members[2].params.size(), 2u);
  EXPECT_EQ(members[2].params[1].name, u"B");
  EXPECT_EQ(members[2].result.type, VarType::kInt32);
  EXPECT_EQ(members[2].help, u"Adds two numbers");
  EXPECT_TRUE(members[5].params[0].optional);
  EXPECT_EQ(members[6].result.user_type, u"ICalculator");
  // IUnknown has three methods and IDispatch adds four, so the first member takes slot 7 and the
  // thirteenth takes slot 19.
  for (size_t i = 0; i < members.size(); ++i) EXPECT_EQ(members[i].vtable_slot, 7 + i);

  ITypeInfo* raw = nullptr;
  ASSERT_EQ(calc.Dispatch()->GetTypeInfo(0, &raw), S_OK);
  ComPtr<ITypeInfo> info = ComPtr<ITypeInfo>::Attach(raw);
  // Index 0 is the one description the object has, so asking for 1 is refused.
  EXPECT_EQ(calc.Dispatch()->GetTypeInfo(1, &raw), DISP_E_BADINDEX);
  std::u16string name, help;
  // DISPID_UNKNOWN asks about the interface itself; a member's DISPID asks about that member.
  ASSERT_EQ(info->GetDocumentation(DISPID_UNKNOWN, &name, &help), S_OK);
  EXPECT_EQ(name, u"ICalculator");
  ASSERT_EQ(info->GetDocumentation(5, &name, &help), S_OK);
  EXPECT_EQ(help, u"Ten times the index, 0..9");
  // The type information holds the library that owns its description.
  const long locks = CalculatorModule().LockCount();
  EXPECT_GT(locks, 0);
  // Releasing the description must give back exactly one lock, since a lock left behind would keep
  // the library from ever unloading.
  info.Reset();
  EXPECT_EQ(CalculatorModule().LockCount(), locks - 1);
}

TEST(Dispatch, TablesThatDisagreeWithTheDescriptionAreRejected) {
  const TypeLibSpec& lib = testing::CalculatorTypeLibrary();
  const InterfaceSpec& calc = lib.interfaces[0];
  // Builds a table and throws it away, since the checks run in the constructor.
  auto make = [&](std::vector<MemberBinding<ICalculator>> bindings) {
    DispatchTable<ICalculator> table(lib, calc, u"X", std::move(bindings));
  };
  // The numbers are positions in the description, counted from 1, and not DISPIDs: the getter and
  // setter of Name are 1 and 2 here but share DISPID 1.
  std::vector<MemberBinding<ICalculator>> all = {
      Bind<&ICalculator::get_Name>(1), Bind<&ICalculator::put_Name>(2), Bind<&ICalculator::Add>(3),
      Bind<&ICalculator::Fail>(4), Bind<&ICalculator::FailWithCode>(5),
      Bind<&ICalculator::get_Item>(6), Bind<&ICalculator::get_Child>(7),
      Bind<&ICalculator::get_Epoch>(8), Bind<&ICalculator::get_Enabled>(9),
      Bind<&ICalculator::put_Enabled>(10), Bind<&ICalculator::get_Mode>(11),
      Bind<&ICalculator::put_Mode>(12), Bind<&ICalculator::Echo>(13)};
  // The full list has to pass first. Each later case copies it and changes one thing, so a throw
  // can come from that change alone.
  EXPECT_NO_THROW(make(all));
  auto swapped = all;
  swapped[2] = Bind<&ICalculator::get_Item>(3);  // Add bound to a getter of one input
  EXPECT_THROW(make(swapped), Exception);
  auto missing = all;
  // Leaves twelve bindings for thirteen described members.
  missing.pop_back();
  EXPECT_THROW(make(missing), Exception);
  auto wrong_type = all;
  wrong_type[0] = Bind<&ICalculator::get_Epoch>(1);  // a date where text is described
  EXPECT_THROW(make(wrong_type), Exception);
}

}  // namespace
}  // namespace kx::ole
