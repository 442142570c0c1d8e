// The loader: server libraries are opened once per process and kept in a table until
// FreeUnusedLibraries finds that they may go. A library is pinned while a call into it
// is under way, so that another thread's FreeUnusedLibraries cannot close it between
// DllGetClassObject and the factory making the object (the object counts only once it
// exists).
#include "platform/automation/client.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ansi.h"
#include "platform/automation/error_info.h"
#include "platform/automation/exports.h"
#include "platform/automation/registry.h"

namespace kx::ole {
namespace {

// The source of the error info the loader leaves when no class is at fault yet.
constexpr char16_t kLoaderSource[] = u"Lodrix automation runtime";

struct LoadedLibrary {
  std::string path;  // as registered
  void* handle = nullptr;
  DllGetClassObjectFn get_class_object = nullptr;
  DllCanUnloadNowFn can_unload_now = nullptr;  // a library without it stays loaded
  DllGetTypeLibFn get_type_lib = nullptr;
  int pins = 0;
};

class LibraryTable {
 public:
  // The library of `path`, loaded if it is not yet, and pinned; the caller unpins it.
  // On failure the result code, with the reason in the thread's error info.
  HRESULT Acquire(const std::string& path, const std::u16string& source, const IID& iid,
                  LoadedLibrary** out) {
    *out = nullptr;
    {
      const std::lock_guard lock(mutex_);
      if (LoadedLibrary* loaded = FindLocked(path)) {
        ++loaded->pins;
        *out = loaded;
        return S_OK;
      }
    }
    // dlopen runs the library's initializers, which may call back into this runtime: the
    // table is not locked meanwhile.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* reason = ::dlerror();
      SetErrorInfo({Utf8ToUtf16("Cannot load the server library \"" + path +
                                "\": " + (reason ? reason : "unknown error")),
                    source, iid});
      return CO_E_DLLNOTFOUND;
    }
    const auto get_class_object =
        reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
    if (!get_class_object) {
      ::dlclose(handle);
      SetErrorInfo({Utf8ToUtf16("The library \"" + path +
                                "\" is not an automation server: it does not export "
                                "DllGetClassObject"),
                    source, iid});
      return CO_E_ERRORINDLL;
    }

    const std::lock_guard lock(mutex_);
    // Another thread (or another path to the same file) may have loaded it meanwhile;
    // dlopen counted our reference, so give that back and use the entry there is.
    for (const std::unique_ptr<LoadedLibrary>& loaded : libraries_) {
      if (loaded->handle == handle) {
        ::dlclose(handle);
        ++loaded->pins;
        *out = loaded.get();
        return S_OK;
      }
    }
    auto loaded = std::make_unique<LoadedLibrary>();
    loaded->path = path;
    loaded->handle = handle;
    loaded->get_class_object = get_class_object;
    loaded->can_unload_now =
        reinterpret_cast<DllCanUnloadNowFn>(::dlsym(handle, "DllCanUnloadNow"));
    loaded->get_type_lib = reinterpret_cast<DllGetTypeLibFn>(::dlsym(handle, "DllGetTypeLib"));
    loaded->pins = 1;
    *out = loaded.get();
    libraries_.push_back(std::move(loaded));
    return S_OK;
  }

  void Release(LoadedLibrary* library) {
    const std::lock_guard lock(mutex_);
    --library->pins;
  }

  void FreeUnused() {
    const std::lock_guard lock(mutex_);
    std::erase_if(libraries_, [](const std::unique_ptr<LoadedLibrary>& loaded) {
      if (loaded->pins > 0 || !loaded->can_unload_now || loaded->can_unload_now() != S_OK)
        return false;
      ::dlclose(loaded->handle);
      return true;
    });
  }

  size_t Count() {
    const std::lock_guard lock(mutex_);
    return libraries_.size();
  }

 private:
  LoadedLibrary* FindLocked(const std::string& path) {
    for (const std::unique_ptr<LoadedLibrary>& loaded : libraries_) {
      if (loaded->path == path) return loaded.get();
    }
    return nullptr;
  }

  std::mutex mutex_;
  // Entries keep their address while pinned: the table holds them by pointer.
  std::vector<std::unique_ptr<LoadedLibrary>> libraries_;
};

// Libraries still loaded when the process ends stay loaded: objects of theirs may live
// in other static objects, and closing the code under them would crash the exit.
LibraryTable& Libraries() {
  static LibraryTable table;
  return table;
}

// Unpins a library when the call into it is over.
class Pin {
 public:
  explicit Pin(LoadedLibrary* library) : library_(library) {}
  Pin(const Pin&) = delete;
  Pin& operator=(const Pin&) = delete;
  ~Pin() { Libraries().Release(library_); }

 private:
  LoadedLibrary* library_;
};

void SetLoaderError(const std::string& description, const std::u16string& source, const IID& iid) {
  SetErrorInfo({Utf8ToUtf16(description), source, iid});
}

// Runs a registry lookup. A damaged file answers like a name no file knows, with its
// reason in `failure`, for the caller's error info.
template <class Lookup>
auto LookUp(Lookup lookup, std::string* failure) -> decltype(lookup()) {
  try {
    return lookup();
  } catch (const ERegistryError& error) {
    *failure = error.Message();
  } catch (const std::exception& error) {
    *failure = std::string("The registry cannot be read: ") + error.what();
  }
  return std::nullopt;
}

// ProgIDs are ASCII; anything else cannot be registered.
std::optional<std::string> AsciiText(std::u16string_view text) {
  std::string ascii;
  ascii.reserve(text.size());
  for (const char16_t c : text) {
    if (c == 0 || c > 0x7F) return std::nullopt;
    ascii += static_cast<char>(c);
  }
  return ascii;
}

}  // namespace

HRESULT CLSIDFromProgID(std::u16string_view prog_id, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID{};
  const std::optional<std::string> ascii = AsciiText(prog_id);
  std::string failure;
  std::optional<ClassRegistration> found;
  if (ascii && !ascii->empty()) found = LookUp([&] { return FindClassByProgId(*ascii); }, &failure);
  if (!found) {
    if (failure.empty()) failure = "The class \"" + Utf16ToUtf8(prog_id) + "\" is not registered";
    SetLoaderError(failure, kLoaderSource, IUnknown::kIID);
    return REGDB_E_CLASSNOTREG;
  }
  *clsid = found->clsid;
  return S_OK;
}

HRESULT CreateInstance(const CLSID& clsid, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::string failure;
  const std::optional<ClassRegistration> found = LookUp([&] { return FindClass(clsid); }, &failure);
  if (!found) {
    if (failure.empty()) failure = "The class " + FormatGuid(clsid) + " is not registered";
    SetLoaderError(failure, kLoaderSource, iid);
    return REGDB_E_CLASSNOTREG;
  }

  const std::u16string source = Utf8ToUtf16(found->prog_id);
  LoadedLibrary* library = nullptr;
  if (const HRESULT hr = Libraries().Acquire(found->library, source, iid, &library); Failed(hr))
    return hr;
  const Pin pin(library);

  void* factory_pointer = nullptr;
  if (const HRESULT hr = library->get_class_object(&clsid, &IClassFactory::kIID, &factory_pointer);
      Failed(hr) || !factory_pointer)
    return Failed(hr) ? hr : E_UNEXPECTED;
  const auto factory = ComPtr<IClassFactory>::Attach(static_cast<IClassFactory*>(factory_pointer));
  return factory->CreateInstance(nullptr, iid, out);
}

HRESULT CreateObject(std::u16string_view prog_id_or_clsid, ComPtr<IDispatch>* out) {
  if (!out) return E_POINTER;
  out->Reset();
  CLSID clsid;
  if (!prog_id_or_clsid.empty() && prog_id_or_clsid.front() == u'{') {
    const std::optional<GUID> parsed = ParseGuid(prog_id_or_clsid);
    if (!parsed) {
      SetLoaderError("Malformed CLSID \"" + Utf16ToUtf8(prog_id_or_clsid) + "\"", kLoaderSource,
                     IDispatch::kIID);
      return REGDB_E_CLASSNOTREG;
    }
    clsid = *parsed;
  } else if (const HRESULT hr = CLSIDFromProgID(prog_id_or_clsid, &clsid); Failed(hr)) {
    return hr;
  }
  void* object = nullptr;
  const HRESULT hr = CreateInstance(clsid, IDispatch::kIID, &object);
  if (Failed(hr)) return hr;
  *out = ComPtr<IDispatch>::Attach(static_cast<IDispatch*>(object));
  return hr;
}

HRESULT LoadRegTypeLib(const GUID& libid, uint16_t major_version, ComPtr<ITypeLib>* out) {
  if (!out) return E_POINTER;
  out->Reset();
  std::string failure;
  const std::optional<TypeLibRegistration> found =
      LookUp([&] { return FindTypeLib(libid, major_version); }, &failure);
  if (!found) {
    if (failure.empty())
      failure = "The type library " + FormatGuid(libid) + " version " +
                std::to_string(major_version) + " is not registered";
    SetLoaderError(failure, kLoaderSource, ITypeLib::kIID);
    return TYPE_E_LIBNOTREGISTERED;
  }

  LoadedLibrary* library = nullptr;
  if (const HRESULT hr =
          Libraries().Acquire(found->library, kLoaderSource, ITypeLib::kIID, &library);
      Failed(hr))
    return hr;
  const Pin pin(library);
  if (!library->get_type_lib) {
    SetLoaderError("The library \"" + found->library + "\" does not export DllGetTypeLib",
                   kLoaderSource, ITypeLib::kIID);
    return CO_E_ERRORINDLL;
  }
  ITypeLib* raw = nullptr;
  if (const HRESULT hr = library->get_type_lib(&raw); Failed(hr) || !raw)
    return Failed(hr) ? hr : E_UNEXPECTED;
  auto type_lib = ComPtr<ITypeLib>::Attach(raw);

  // The registry may name a library that holds another type library than the one asked
  // for (a stale entry); answer as if the entry were not there.
  LibAttr attr;
  if (Failed(type_lib->GetLibAttr(&attr)) || attr.libid != libid ||
      attr.major_version != major_version) {
    SetLoaderError("The library \"" + found->library + "\" does not hold the type library " +
                       FormatGuid(libid) + " version " + std::to_string(major_version),
                   kLoaderSource, ITypeLib::kIID);
    return TYPE_E_LIBNOTREGISTERED;
  }
  *out = std::move(type_lib);
  return S_OK;
}

void FreeUnusedLibraries() { Libraries().FreeUnused(); }

size_t LoadedLibraryCount() { return Libraries().Count(); }

}  // namespace kx::ole
