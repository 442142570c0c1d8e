// What a server library needs to answer its exports: the class factories, made once
// when the library loads, the unload check, and registration of its classes and type
// library.
//
//   const char kAnchor = 0;  // an address inside the library
//   kx::ole::InprocServer& Server() {
//     static kx::ole::InprocServer server(Module(), TypeLibrary(), {{kFooClsid, "Lib.Foo",
//         [] { return kx::ole::ComPtr<kx::ole::IUnknown>(MakeObject<TFoo>()); }}},
//         &kAnchor);
//     return server;
//   }
//   KX_OLE_INPROC_SERVER_EXPORTS(Server())
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/interfaces.h"
#include "platform/automation/server_module.h"
#include "platform/automation/type_library.h"

namespace kx::ole {

struct ServerClass {
  CLSID clsid;
  std::string prog_id;
  std::function<ComPtr<IUnknown>()> create;
  std::string threading_model = "Apartment";
};

class InprocServer {
 public:
  // `address_in_library`: any address inside the server library, which tells
  // registration the library's path.
  InprocServer(ServerModule& module, const TypeLibSpec& type_lib, std::vector<ServerClass> classes,
               const void* address_in_library);
  ~InprocServer();

  HRESULT GetClassObject(const CLSID* clsid, const IID* iid, void** out);
  // S_OK when no object is alive and no caller holds a lock, S_FALSE otherwise.
  HRESULT CanUnloadNow() const;
  // Writes (or removes) every class with its CLSID, ProgID, library and threading model,
  // and the type library, in the registration file (see registry.h). Failures set the
  // thread's error info with the reason.
  HRESULT RegisterServer();
  HRESULT UnregisterServer();
  HRESULT GetTypeLib(ITypeLib** out);

  // The path of the library file as registration writes it.
  std::string LibraryPath() const;

 private:
  // Writes (add) or removes the entries of every class and of the type library.
  HRESULT UpdateRegistry(bool add);

  ServerModule& module_;
  const TypeLibSpec& type_lib_;
  std::vector<ServerClass> classes_;
  std::vector<ComPtr<IClassFactory>> factories_;  // one per class, in the order given
  const void* address_;
};

}  // namespace kx::ole

// Defines the five exports of a server library (exports.h) over one InprocServer, named by
// an expression that gives it. Use once, at namespace scope, in the library's exports file.
#define KX_OLE_INPROC_SERVER_EXPORTS(server)                                                  \
  extern "C" {                                                                              \
  kx::ole::HRESULT DllGetClassObject(const kx::ole::CLSID* clsid, const kx::ole::IID* iid,  \
                                     void** out) {                                          \
    return (server).GetClassObject(clsid, iid, out);                                        \
  }                                                                                         \
  kx::ole::HRESULT DllCanUnloadNow() { return (server).CanUnloadNow(); }                   \
  kx::ole::HRESULT DllRegisterServer() { return (server).RegisterServer(); }               \
  kx::ole::HRESULT DllUnregisterServer() { return (server).UnregisterServer(); }           \
  kx::ole::HRESULT DllGetTypeLib(kx::ole::ITypeLib** out) { return (server).GetTypeLib(out); } \
  }
