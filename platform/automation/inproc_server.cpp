/*
 * Answers a server library's exports from a fixed list of classes. The constructor makes one
 * factory per class; GetClassObject finds the factory by CLSID, and the factory then creates
 * objects through the class's own function. Locks taken through a factory go to the shared
 * ServerModule, which CanUnloadNow asks. Registration and unregistration share one path that
 * gathers the entries, applies them and turns exceptions into result codes.
 */
#include "platform/automation/inproc_server.h"

#include <dlfcn.h>

#include <filesystem>

#include "platform/automation/error_info.h"
#include "platform/automation/ref_counted.h"
#include "platform/automation/registry.h"

namespace kx::ole {

namespace {

// A class factory: makes objects of one class. It does not count as an object of the
// module (it lives as long as the library); LockServer keeps the library loaded for
// callers that want to make objects later.
class ClassFactory final : public RefCounted<IClassFactory> {
 public:
  // Keeps references, not copies, so the module and the ServerClass entry must outlive the
  // factory.
  ClassFactory(ServerModule& module, const ServerClass& server_class)
      : RefCounted(nullptr), module_(module), class_(server_class) {}

  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    try {
      ComPtr<IUnknown> object = class_.create();
      // A create function that returns null counts as a failure, not as an empty success.
      if (!object) return E_UNEXPECTED;
      // The local ComPtr drops the creation reference on return, so the object lives on only
      // through the reference QueryInterface gave the caller; if the interface is refused, the
      // object is freed here.
      return object->QueryInterface(iid, out);
    } catch (...) {
      // Widens the ProgID one char at a time, which holds for ASCII names.
      return ErrorFromCurrentException(std::u16string(class_.prog_id.begin(), class_.prog_id.end()),
                                       IClassFactory::kIID);
    }
  }

  HRESULT LockServer(bool lock) override {
    if (lock) {
      module_.Lock();
    } else {
      module_.Unlock();
    }
    return S_OK;
  }

 private:
  ServerModule& module_;
  const ServerClass& class_;
};

}  // namespace

InprocServer::InprocServer(ServerModule& module, const TypeLibSpec& type_lib,
                           std::vector<ServerClass> classes, const void* address_in_library)
    : module_(module), type_lib_(type_lib), classes_(std::move(classes)), address_(address_in_library) {
  // Each factory refers to its element of classes_, so the vector must not grow or be reordered
  // after this loop.
  for (const ServerClass& c : classes_)
    factories_.push_back(ComPtr<IClassFactory>::Attach(new ClassFactory(module_, c)));
}

InprocServer::~InprocServer() = default;

HRESULT InprocServer::GetClassObject(const CLSID* clsid, const IID* iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!clsid || !iid) return E_POINTER;
  // The same index serves both vectors; if two classes shared a CLSID, the first would win.
  for (size_t i = 0; i < classes_.size(); ++i)
    if (classes_[i].clsid == *clsid) return factories_[i]->QueryInterface(*iid, out);
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT InprocServer::CanUnloadNow() const { return module_.CanUnload() ? S_OK : S_FALSE; }

std::string InprocServer::LibraryPath() const {
  // An override wins outright, and the loader is then not asked.
  if (std::optional<std::string> path = RegisteredLibraryPathOverride()) return *path;
  Dl_info info{};
  if (dladdr(address_, &info) == 0 || !info.dli_fname)
    throw Exception("Cannot tell the path of the server library");
  // With an error_code, canonical does not throw for a path it cannot resolve; the name the loader
  // reported is used instead.
  std::error_code error;
  std::filesystem::path path = std::filesystem::canonical(info.dli_fname, error);
  return error ? std::string(info.dli_fname) : path.string();
}

HRESULT InprocServer::RegisterServer() { return UpdateRegistry(true); }

HRESULT InprocServer::UnregisterServer() { return UpdateRegistry(false); }

HRESULT InprocServer::UpdateRegistry(bool add) {
  try {
    // The path is found before the registry is touched, so a failure here changes no entries.
    // Removal needs it too, as both lists carry it.
    const std::string library = LibraryPath();
    std::vector<ClassRegistration> classes;
    for (const ServerClass& c : classes_)
      classes.push_back(ClassRegistration{c.clsid, c.prog_id, c.threading_model, library});
    const std::vector<TypeLibRegistration> type_libs{TypeLibRegistration{
        type_lib_.libid, type_lib_.major_version, type_lib_.minor_version, library}};
    if (add) {
      Register(classes, type_libs);
    } else {
      Unregister(classes, type_libs);
    }
    return S_OK;
  } catch (...) {
    const HRESULT hr =
        ErrorFromCurrentException(add ? u"DllRegisterServer" : u"DllUnregisterServer", IID{});
    // The general E_UNEXPECTED is narrowed to a registry write failure; more specific codes pass
    // through unchanged.
    return hr == E_UNEXPECTED ? REGDB_E_WRITEREGDB : hr;
  }
}

HRESULT InprocServer::GetTypeLib(ITypeLib** out) {
  if (!out) return E_POINTER;
  *out = CreateTypeLib(type_lib_, &module_).Detach();
  return S_OK;
}

}  // namespace kx::ole
