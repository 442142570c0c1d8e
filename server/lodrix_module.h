// The server library's own bookkeeping: the module that counts live Lodrix objects (for
// DllCanUnloadNow) and the makers of the three classes, used by the class factories and
// by the objects that hand out further objects.
#pragma once

#include "platform/automation/server_module.h"
#include "platform/automation/unknown.h"

namespace kx::lodrix {

ole::ServerModule& LodrixModule();

// New objects as their class factories make them: a reader with its initial values, and
// a property or list object without anything to show.
ole::ComPtr<ole::IUnknown> NewVandrellMsgReader();
ole::ComPtr<ole::IUnknown> NewVandrellMessageProperty();
ole::ComPtr<ole::IUnknown> NewVandrellMessageProperties();

}  // namespace kx::lodrix
