/*
 * Makes one module on first use and shares it thereafter.
 */
#include "server/lodrix_module.h"

namespace kx::lodrix {

ole::ServerModule& LodrixModule() {
  static ole::ServerModule module;
  return module;
}

}  // namespace kx::lodrix
