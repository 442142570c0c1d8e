// Byte buffers for large reads.
#pragma once

#include <cstddef>
#include <string>

namespace kx {

namespace detail {
// Advises huge pages for the part of [data, data + bytes) that covers whole huge pages.
void AdviseHugePages(const void* data, size_t bytes);
inline constexpr size_t kHugePageAdviceThreshold = 4u << 20;
}  // namespace detail

// A string of `size` zero units. Large buffers are first advised to use huge pages: on
// machines where every 4 KB page fault is expensive, this makes filling a 50 MB buffer
// many times faster, and changes nothing else.
template <class String>
String MakeBuffer(size_t size) {
  String buffer;
  const size_t bytes = size * sizeof(typename String::value_type);
  if (bytes >= detail::kHugePageAdviceThreshold) {
    // reserve() maps fresh memory without touching it; the advice must come before the
    // first write for the kernel to back the range with huge pages.
    buffer.reserve(size);
    detail::AdviseHugePages(buffer.data(), bytes);
  }
  buffer.resize(size);
  return buffer;
}

inline std::string MakeByteBuffer(size_t size) { return MakeBuffer<std::string>(size); }

}  // namespace kx
