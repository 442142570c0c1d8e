// Placeholder until the loader lands: nothing is registered.
#include "platform/automation/client.h"

namespace kx::ole {

HRESULT CLSIDFromProgID(std::u16string_view, CLSID* clsid) {
  if (clsid) *clsid = CLSID{};
  return REGDB_E_CLASSNOTREG;
}
HRESULT CreateInstance(const CLSID&, const IID&, void** out) {
  if (out) *out = nullptr;
  return REGDB_E_CLASSNOTREG;
}
HRESULT CreateObject(std::u16string_view, ComPtr<IDispatch>* out) {
  if (out) out->Reset();
  return REGDB_E_CLASSNOTREG;
}
HRESULT LoadRegTypeLib(const GUID&, uint16_t, ComPtr<ITypeLib>* out) {
  if (out) out->Reset();
  return TYPE_E_LIBNOTREGISTERED;
}
void FreeUnusedLibraries() {}
size_t LoadedLibraryCount() { return 0; }

}  // namespace kx::ole
