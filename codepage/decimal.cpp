/*
 * Accumulates in 64 bits and checks the range before narrowing, so a text is either taken whole or
 * gives 0 with `ok` false.
 */
#include "codepage/decimal.h"

#include <limits>

namespace kx {

int32_t ParseDecimal(std::string_view s, bool& ok) {
  ok = false;
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return 0;
  int64_t value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    value = value * 10 + (s[i] - '0');
    // The limit is 2147483648, one more than int32_t holds, so that "-2147483648" gets through;
    // leaving here also keeps long digit strings from overflowing `value`.
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return 0;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max() ||
      value < std::numeric_limits<int32_t>::min()) {
    return 0;
  }
  ok = true;
  return static_cast<int32_t>(value);
}

}  // namespace kx
