#include "platform/buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace kx::detail {

void AdviseHugePages(const void* data, size_t bytes) {
  constexpr uintptr_t kPage = 4096;
  constexpr uintptr_t kHugePage = 2u << 20;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t aligned = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (begin + bytes) & ~(kHugePage - 1);
  if (end <= aligned) return;
  madvise(reinterpret_cast<void*>(aligned), end - aligned, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  // The ends outside whole huge pages are ordinary pages. Mapping them in one call costs
  // far less than one fault per page on first write; where the kernel does not know the
  // advice, they are simply faulted in later.
  const uintptr_t head = begin & ~(kPage - 1);
  const uintptr_t tail = (begin + bytes + kPage - 1) & ~(kPage - 1);
  if (aligned > head) madvise(reinterpret_cast<void*>(head), aligned - head, MADV_POPULATE_WRITE);
  if (tail > end) madvise(reinterpret_cast<void*>(end), tail - end, MADV_POPULATE_WRITE);
#endif
}

}  // namespace kx::detail
