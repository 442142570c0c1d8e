/*
 * Counts each automation object in its module from construction to destruction and frees it with
 * its last reference.
 */
#include "platform/automation/object.h"

namespace kx::ole {

ObjectCore::ObjectCore(ServerModule& module, const DispatchTableBase& table)
    : module_(module), table_(table), owner_(std::this_thread::get_id()) {
  module_.AddObject();
}

ObjectCore::~ObjectCore() { module_.RemoveObject(); }

uint32_t ObjectCore::ReleaseCore() {
  // fetch_sub returns the old count, so 1 gives 0 left. The local stays readable after the delete.
  const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

}  // namespace kx::ole
