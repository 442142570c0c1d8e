// Byte buffers for large reads.
#pragma once

#include <cstddef>
#include <string>

namespace kx {

// A string of `size` zero bytes. Large buffers are first advised to use huge pages: on
// machines where every 4 KB page fault is expensive, this makes filling a 50 MB buffer
// many times faster, and changes nothing else.
std::string MakeByteBuffer(size_t size);

}  // namespace kx
