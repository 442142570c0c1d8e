// Decimal integers in header and charset texts.
#pragma once

#include <cstdint>
#include <string_view>

namespace kx {

// A decimal integer with an optional sign and nothing else around it; `ok` false (and 0)
// when the text is not one or does not fit in 32 bits.
int32_t ParseDecimal(std::string_view s, bool& ok);

}  // namespace kx
