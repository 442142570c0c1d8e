// The exports of liblodrix.so: one in-process server over the Lodrix module, its type
// library and the three classes, in the order their factories are made. Nothing else of
// the library is visible to its host (lodrix.map).
#include "platform/automation/exports.h"

#include "platform/automation/inproc_server.h"
#include "server/Lodrix_TLB.h"
#include "server/lodrix_module.h"

namespace {

using kx::ole::CLSID;
using kx::ole::HRESULT;
using kx::ole::IID;
using kx::ole::InprocServer;

// An address inside this library, from which registration learns the library's path.
const char kAnchor = 0;

InprocServer& Server() {
  static InprocServer server(
      kx::lodrix::LodrixModule(), kx::lodrix::LodrixTypeLibrary(),
      {{kx::lodrix::CLASS_VandrellMsgReader, kx::lodrix::kProgIdVandrellMsgReader,
        &kx::lodrix::NewVandrellMsgReader},
       {kx::lodrix::CLASS_VandrellMessageProperty, kx::lodrix::kProgIdVandrellMessageProperty,
        &kx::lodrix::NewVandrellMessageProperty},
       {kx::lodrix::CLASS_VandrellMessageProperties, kx::lodrix::kProgIdVandrellMessageProperties,
        &kx::lodrix::NewVandrellMessageProperties}},
      &kAnchor);
  return server;
}

// The class factories are made when the library loads, not on the first request.
[[maybe_unused]] const InprocServer& kServerAtLoad = Server();

}  // namespace

extern "C" {

HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** out) {
  return Server().GetClassObject(clsid, iid, out);
}

HRESULT DllCanUnloadNow() { return Server().CanUnloadNow(); }

HRESULT DllRegisterServer() { return Server().RegisterServer(); }

HRESULT DllUnregisterServer() { return Server().UnregisterServer(); }

HRESULT DllGetTypeLib(kx::ole::ITypeLib** out) { return Server().GetTypeLib(out); }

}  // extern "C"
