#include "platform/buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace kx::detail {

void AdviseHugePages(const void* data, size_t bytes) {
  constexpr uintptr_t kHugePage = 2u << 20;
  auto begin = reinterpret_cast<uintptr_t>(data);
  uintptr_t aligned = (begin + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (begin + bytes) & ~(kHugePage - 1);
  if (end > aligned) madvise(reinterpret_cast<void*>(aligned), end - aligned, MADV_HUGEPAGE);
}

}  // namespace kx::detail
