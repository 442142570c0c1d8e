// Widening runs of ASCII bytes to UTF-16 sixteen at a time: the step every 8-bit text
// conversion takes first, since most of an RTF, HTML or header text is ASCII.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kx::detail {

#if defined(__SSE2__)
// Widens the sixteen bytes at `in` into `out` when all are ASCII; false (and `out` as it
// was) when one is not.
inline bool WidenAscii16(const uint8_t* in, char16_t* out) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  if (_mm_movemask_epi8(block) != 0) return false;
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(block, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(block, zero));
  return true;
}
#endif

}  // namespace kx::detail
