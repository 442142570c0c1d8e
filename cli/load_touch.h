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

// A process that reads file after file frees, with each load, what the one before it
// built. By default glibc hands freed memory at the top of the heap back to the kernel
// once more than twice its current mmap threshold is free, and large blocks come from mmap
// and go back at once; the next load then faults every page in again, zeroed. Over a
// corpus that was a quarter of the load time (perf: page faults, brk, munmap), and half
// of it over the .msg and .eml mix. After this call the process keeps up to 256 MB freed
// for reuse, and blocks up to 32 MB come from the heap. lodrix and the corpus benchmarks
// call it first thing.
void KeepFreedMemoryForTheNextFile();

}  // namespace kx::cli
