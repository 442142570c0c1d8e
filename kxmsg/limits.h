// Named limits that keep hostile input from exhausting the stack or memory.
#pragma once

#include <cstdint>

namespace kx::limits {

// Storages nested deeper than this below the root of an .msg file are not walked (each
// embedded message adds two or three levels).
inline constexpr int kMaxStorageDepth = 64;

// Multiparts nested deeper than this are read as plain parts.
inline constexpr int kMaxMimeDepth = 100;

// The memory a reader may take for one input, whatever its size fields claim: at most
// kAllocationFactor times the input size plus kAllocationSlack bytes. Lengths, counts and
// sizes read from a file are checked against the bytes present before anything is
// allocated. Compressed RTF is the one place where real content grows: LZFu expands at
// most kRtfMaxExpansion times, and the decoder never allocates more than that.
inline constexpr int kAllocationFactor = 4;
inline constexpr int64_t kAllocationSlack = 1 << 20;
inline constexpr int kRtfMaxExpansion = 8;

// What the property tree itself costs beside the values it holds. Every element a reader
// keeps (a MIME part, a header it stores, a TNEF attribute or property, a stream) becomes
// a node or a few, which take at most kTreeBytesPerElement bytes together. An input made
// of nothing but tiny elements (an empty MIME part is 7 bytes) therefore takes more than
// kAllocationFactor times its size: that memory grows with the elements present, never
// with what a size field claims, and no single allocation passes the bound above.
inline constexpr int64_t kTreeBytesPerElement = 1024;

// A load of an .msg file reads at most as many stream bytes as the file holds and visits
// at most (file size / kBytesPerElement + kElementSlack) elements, so that a directory
// pointing many entries at one sector chain cannot multiply the work.
inline constexpr int64_t kBytesPerElement = 128;
inline constexpr int64_t kElementSlack = 64;

}  // namespace kx::limits
