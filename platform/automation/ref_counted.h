// The base of the runtime's own small objects (type information, class factories):
// reference counting and QueryInterface for one interface, with an optional lock on the
// server module whose static data the object reads, so that module cannot unload under it.
#pragma once

#include <atomic>

#include "platform/automation/server_module.h"
#include "platform/automation/unknown.h"

namespace kx::ole {

template <class I>
class RefCounted : public I {
 public:
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IUnknown::kIID || iid == I::kIID) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() override {
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  explicit RefCounted(ServerModule* module) : module_(module) {
    if (module_) module_->Lock();
  }
  virtual ~RefCounted() {
    if (module_) module_->Unlock();
  }

 private:
  std::atomic<uint32_t> refs_{1};  // the creator's reference
  ServerModule* module_;
};

}  // namespace kx::ole
