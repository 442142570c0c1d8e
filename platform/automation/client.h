// The client side: making objects of registered classes (the registry names the library,
// which is loaded and asked for its class factory), unloading libraries that say they
// may go, and loading registered type libraries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "interfaces.h"

namespace kx::ole {

// CLSID of a registered ProgID; REGDB_E_CLASSNOTREG when none is registered. A damaged
// registry file fails with REGDB_E_CLASSNOTREG too and leaves its reason in the thread's
// error info.
HRESULT CLSIDFromProgID(std::u16string_view prog_id, CLSID* clsid);
// Makes an object of a registered class: finds its library, loads it (once per process),
// asks DllGetClassObject for the factory and the factory for the object.
// REGDB_E_CLASSNOTREG for a class no registry file knows, CO_E_DLLNOTFOUND when its
// library does not load, CO_E_ERRORINDLL when the library lacks the exports.
HRESULT CreateInstance(const CLSID& clsid, const IID& iid, void** out);
// A ProgID or a "{CLSID}" text; the object's IDispatch.
HRESULT CreateObject(std::u16string_view prog_id_or_clsid, ComPtr<IDispatch>* out);
// The type library a LIBID is registered with.
HRESULT LoadRegTypeLib(const GUID& libid, uint16_t major_version, ComPtr<ITypeLib>* out);
// Unloads every library this process loaded whose DllCanUnloadNow answers S_OK.
void FreeUnusedLibraries();
// How many server libraries this process holds loaded.
size_t LoadedLibraryCount();

}  // namespace kx::ole
