// The test server library's exports, answered as a real server answers them.
#include "platform/automation/exports.h"

#include "platform/automation/inproc_server.h"
#include "tests/automation/test_server/calculator.h"

namespace {

using namespace kx::ole;
using kx::ole::testing::CalculatorModule;
using kx::ole::testing::CalculatorTypeLibrary;
using kx::ole::testing::kCalculatorClsid;
using kx::ole::testing::kCalculatorProgId;
using kx::ole::testing::TCalculator;

// An address inside this library, from which registration learns the library's path.
const char kAnchor = 0;

InprocServer& Server() {
  static InprocServer server(
      CalculatorModule(), CalculatorTypeLibrary(),
      {ServerClass{kCalculatorClsid, kCalculatorProgId,
                   [] { return ComPtr<IUnknown>(MakeObject<TCalculator>()); }}},
      &kAnchor);
  return server;
}

}  // namespace

KX_OLE_INPROC_SERVER_EXPORTS(Server())
