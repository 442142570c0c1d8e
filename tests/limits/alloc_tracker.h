// Counts the bytes the process has allocated through operator new, so tests can bound the
// memory a reader takes for a given input.
#pragma once

#include <cstddef>

namespace kx::testing {

// Bytes currently allocated through operator new.
size_t CurrentAllocatedBytes();
// The highest CurrentAllocatedBytes() since the last ResetPeak().
size_t PeakAllocatedBytes();
// The largest single allocation since the last ResetPeak().
size_t LargestAllocation();
void ResetPeak();

// Runs `fn` and returns the peak number of bytes it allocated on top of what was there.
template <class Fn>
size_t PeakExtraBytes(Fn&& fn) {
  size_t base = CurrentAllocatedBytes();
  ResetPeak();
  fn();
  size_t peak = PeakAllocatedBytes();
  return peak > base ? peak - base : 0;
}

}  // namespace kx::testing
