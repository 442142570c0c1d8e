// Named limits that keep hostile input from exhausting the stack or memory.
#pragma once

#include <cstdint>

namespace kx::limits {

// Storages nested deeper than this below the root of an .msg file are not walked (each
// embedded message adds two or three levels).
inline constexpr int kMaxStorageDepth = 64;

// Multiparts nested deeper than this are read as plain parts.
inline constexpr int kMaxMimeDepth = 100;

}  // namespace kx::limits
