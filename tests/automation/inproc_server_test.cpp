// A server library's side of object creation and unloading, answered in this process.
#include "platform/automation/inproc_server.h"

#include <gtest/gtest.h>

#include "tests/automation/test_server/calculator.h"

namespace kx::ole {
namespace {

using testing::CalculatorModule;
using testing::CalculatorTypeLibrary;
using testing::kCalculatorClsid;
using testing::TCalculator;

const char kAnchor = 0;

// One server serves all tests here, built at the first call. Its state carries over, so each test
// has to release what it took, or a later check for S_OK from CanUnloadNow fails.
InprocServer& Server() {
  static InprocServer server(CalculatorModule(), CalculatorTypeLibrary(),
                             {ServerClass{kCalculatorClsid, "LodrixTest.Calculator",
                                          [] { return ComPtr<IUnknown>(MakeObject<TCalculator>()); }}},
                             &kAnchor);
  return server;
}

ComPtr<IClassFactory> Factory() {
  void* out = nullptr;
  // An ASSERT cannot be used in a function that returns a value, so callers that need the factory
  // check the pointer themselves. Attach takes over the reference that came back, without adding
  // one.
  EXPECT_EQ(Server().GetClassObject(&kCalculatorClsid, &IClassFactory::kIID, &out), S_OK);
  return ComPtr<IClassFactory>::Attach(static_cast<IClassFactory*>(out));
}

TEST(InprocServer, FactoryMakesObjectsAndUnloadWaitsForThem) {
  ASSERT_EQ(Server().CanUnloadNow(), S_OK);
  ComPtr<IClassFactory> factory = Factory();
  ASSERT_TRUE(factory);
  EXPECT_EQ(Server().CanUnloadNow(), S_OK);  // a factory alone keeps nothing alive

  void* out = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IDispatch::kIID, &out), S_OK);
  ComPtr<IDispatch> first = ComPtr<IDispatch>::Attach(static_cast<IDispatch*>(out));
  // Asking for the object's own interface works as well as IDispatch. The cast below needs that
  // interface to derive from IDispatch.
  ASSERT_EQ(factory->CreateInstance(nullptr, testing::kCalculatorIid, &out), S_OK);
  ComPtr<IDispatch> second = ComPtr<IDispatch>::Attach(static_cast<IDispatch*>(out));
  EXPECT_NE(first.Get(), second.Get());  // any number of objects
  EXPECT_EQ(Server().CanUnloadNow(), S_FALSE);
  first.Reset();
  // The second object is still alive, so releasing one of two is not enough.
  EXPECT_EQ(Server().CanUnloadNow(), S_FALSE);
  second.Reset();
  EXPECT_EQ(Server().CanUnloadNow(), S_OK);

  // No object exists at this point: the lock alone holds the module until it is taken back.
  EXPECT_EQ(factory->LockServer(true), S_OK);
  EXPECT_EQ(Server().CanUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->LockServer(false), S_OK);
  EXPECT_EQ(Server().CanUnloadNow(), S_OK);
}

TEST(InprocServer, RefusalsGiveTheirCodes) {
  // Starts as a non-null value, so the null check below proves that the refusal cleared it.
  void* out = reinterpret_cast<void*>(1);
  const CLSID other = GuidLiteral("{00000000-0000-0000-0000-0000000000AB}");
  EXPECT_EQ(Server().GetClassObject(&other, &IClassFactory::kIID, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Server().GetClassObject(&kCalculatorClsid, &IClassFactory::kIID, nullptr), E_POINTER);

  ComPtr<IClassFactory> factory = Factory();
  ComPtr<TCalculator> outer = MakeObject<TCalculator>();
  // Any outer object is refused, even though the interface asked for is one that the class has.
  EXPECT_EQ(factory->CreateInstance(static_cast<IDispatch*>(outer.Get()), IDispatch::kIID, &out),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, IClassFactory::kIID, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // The outer object counts as a live object too, and has to go before the unload check can say
  // anything about the refused one.
  outer.Reset();
  EXPECT_EQ(Server().CanUnloadNow(), S_OK);  // the refused object was freed
}

TEST(InprocServer, TypeLibraryKeepsTheModuleLoaded) {
  ITypeLib* raw = nullptr;
  ASSERT_EQ(Server().GetTypeLib(&raw), S_OK);
  ComPtr<ITypeLib> lib = ComPtr<ITypeLib>::Attach(raw);
  // A reference to the type library counts against unloading just as an object does.
  EXPECT_EQ(Server().CanUnloadNow(), S_FALSE);
  LibAttr attr;
  ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr.libid, testing::kCalculatorLibId);
  lib.Reset();
  EXPECT_EQ(Server().CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace kx::ole
