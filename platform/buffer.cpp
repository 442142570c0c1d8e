#include "platform/buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace kx {

namespace {
constexpr size_t kHugePage = 2u << 20;
}

std::string MakeByteBuffer(size_t size) {
  std::string buffer;
  if (size >= 2 * kHugePage) {
    // reserve() maps fresh memory without touching it; the advice must come before the
    // first write for the kernel to back the range with huge pages.
    buffer.reserve(size);
    auto begin = reinterpret_cast<uintptr_t>(buffer.data());
    uintptr_t aligned = (begin + kHugePage - 1) & ~(kHugePage - 1);
    uintptr_t end = (begin + size) & ~(kHugePage - 1);
    if (end > aligned) {
      madvise(reinterpret_cast<void*>(aligned), end - aligned, MADV_HUGEPAGE);
    }
  }
  buffer.resize(size);
  return buffer;
}

}  // namespace kx
