#include "alloc_tracker.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> g_current{0};
std::atomic<size_t> g_peak{0};
std::atomic<size_t> g_largest{0};

void* Allocate(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  size_t now = g_current.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  size_t largest = g_largest.load();
  while (size > largest && !g_largest.compare_exchange_weak(largest, size)) {
  }
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  g_current.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace kx::testing {

size_t CurrentAllocatedBytes() { return g_current.load(); }
size_t PeakAllocatedBytes() { return g_peak.load(); }
size_t LargestAllocation() { return g_largest.load(); }
void ResetPeak() {
  g_peak.store(g_current.load());
  g_largest.store(0);
}

}  // namespace kx::testing

// The counting operator new above allocates with malloc; under AddressSanitizer memory that
// its own operator new hands out inside the runtime's libraries may then reach our delete.
// The pairing check would report that as a mismatch, so it is off for this program only.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }
