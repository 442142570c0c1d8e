// Bytes as the formats store them, for fixtures built in code: little-endian integers
// (appended to a text or put at a place in a buffer), UTF-16LE text, zero-terminated text,
// and reproducible filler bytes for large values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx::test {

std::string Le16(uint16_t value);
std::string Le32(uint32_t value);
std::string Le64(uint64_t value);

// The same at `at`, for fixtures laid out in a buffer of fixed size (compound-file sectors).
void PutLe16(char* at, uint16_t value);
void PutLe32(char* at, uint32_t value);
void PutLe64(char* at, uint64_t value);

// UTF-16LE bytes of a text, without a terminator (as .msg value streams hold them).
std::string Utf16Bytes(std::u16string_view text);
// UTF-16LE bytes of a text with its terminating zero unit (as TNEF values hold them).
std::string Utf16Cstr(std::u16string_view text);
// The bytes of a text with its terminating zero byte.
std::string Cstr(std::string_view text);

// `size` bytes that look random and compress poorly, the same for the same seed.
std::string PseudoRandomBytes(size_t size, uint32_t seed = 2463534242u);

}  // namespace kx::test
