// One load of a message held in memory and what a caller typically reads afterwards. The
// bench command and the corpus benchmarks time the same work through it.
#pragma once

#include <cstddef>
#include <string_view>

#include "kxmsg/message.h"

namespace kx::cli {

// Loads `bytes` with `reader`, then reads subject, sender, the three bodies and the bytes
// of every attachment (embedded messages, which are written when saved, aside). Returns
// the sizes summed, so that none of it can be skipped. Raises what the reader raises.
size_t LoadAndTouch(TKXMessage& reader, std::string_view bytes);

}  // namespace kx::cli
