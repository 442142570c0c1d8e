// Placeholder until the registry files land: nothing can be registered yet.
#include "platform/automation/registry.h"

namespace kx::ole {

std::optional<std::string> RegisteredLibraryPathOverride() { return std::nullopt; }
void Register(const std::vector<ClassRegistration>&, const std::vector<TypeLibRegistration>&) {
  throw ERegistryError("The class registry is not available");
}
void Unregister(const std::vector<ClassRegistration>&, const std::vector<TypeLibRegistration>&) {
  throw ERegistryError("The class registry is not available");
}

}  // namespace kx::ole
