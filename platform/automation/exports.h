// The entry points every in-process server library exports with C linkage, and their
// pointer types for the loader. DllGetTypeLib stands in for the type library resource
// that a server library carries on Windows.
#pragma once

#include "platform/automation/interfaces.h"

extern "C" {
kx::ole::HRESULT DllGetClassObject(const kx::ole::CLSID* clsid, const kx::ole::IID* iid,
                                   void** out);
kx::ole::HRESULT DllCanUnloadNow();
kx::ole::HRESULT DllRegisterServer();
kx::ole::HRESULT DllUnregisterServer();
kx::ole::HRESULT DllGetTypeLib(kx::ole::ITypeLib** out);
}

namespace kx::ole {

using DllGetClassObjectFn = HRESULT (*)(const CLSID*, const IID*, void**);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
using DllGetTypeLibFn = HRESULT (*)(ITypeLib**);

}  // namespace kx::ole
