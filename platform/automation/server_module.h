// The bookkeeping of one server library: how many of its objects are alive and how many
// locks callers hold, which tells DllCanUnloadNow whether the library may go.
#pragma once

#include <atomic>

namespace kx::ole {

class ServerModule {
 public:
  void AddObject() { objects_.fetch_add(1, std::memory_order_relaxed); }
  void RemoveObject() { objects_.fetch_sub(1, std::memory_order_acq_rel); }
  void Lock() { locks_.fetch_add(1, std::memory_order_relaxed); }
  void Unlock() { locks_.fetch_sub(1, std::memory_order_acq_rel); }

  long ObjectCount() const { return objects_.load(std::memory_order_acquire); }
  long LockCount() const { return locks_.load(std::memory_order_acquire); }
  bool CanUnload() const { return ObjectCount() == 0 && LockCount() == 0; }

 private:
  std::atomic<long> objects_{0};
  std::atomic<long> locks_{0};
};

}  // namespace kx::ole
