// Byte buffers for large reads.
#pragma once

#include <cstddef>
#include <string>

namespace kx {

namespace detail {
// Advises huge pages for the part of [data, data + bytes) that covers whole huge pages,
// and maps the ordinary pages at its two ends at once.
void AdviseHugePages(const void* data, size_t bytes);
inline constexpr size_t kHugePageAdviceThreshold = 4u << 20;
}  // namespace detail

// An empty string with room for `capacity` units, for a caller that appends its output.
// Large buffers are first advised to use huge pages: on machines where every 4 KB page
// fault is expensive, this makes filling a 50 MB buffer many times faster, and changes
// nothing else.
template <class String>
String ReserveBuffer(size_t capacity) {
  String buffer;
  buffer.reserve(capacity);
  const size_t bytes = capacity * sizeof(typename String::value_type);
  // reserve() maps fresh memory without touching it; the advice must come before the
  // first write for the kernel to back the range with huge pages.
  if (bytes >= detail::kHugePageAdviceThreshold) detail::AdviseHugePages(buffer.data(), bytes);
  return buffer;
}

// A string of `size` zero units, reserved as ReserveBuffer does.
template <class String>
String MakeBuffer(size_t size) {
  String buffer = ReserveBuffer<String>(size);
  buffer.resize(size);
  return buffer;
}

inline std::string MakeByteBuffer(size_t size) { return MakeBuffer<std::string>(size); }

}  // namespace kx
