// Placeholder makers until the reader, property and list classes land.
#include "platform/automation/hresult.h"
#include "server/lodrix_module.h"

namespace kx::lodrix {

ole::ComPtr<ole::IUnknown> NewVandrellMsgReader() {
  throw ole::EOleSysError(ole::CLASS_E_CLASSNOTAVAILABLE);
}
ole::ComPtr<ole::IUnknown> NewVandrellMessageProperty() {
  throw ole::EOleSysError(ole::CLASS_E_CLASSNOTAVAILABLE);
}
ole::ComPtr<ole::IUnknown> NewVandrellMessageProperties() {
  throw ole::EOleSysError(ole::CLASS_E_CLASSNOTAVAILABLE);
}

}  // namespace kx::lodrix
