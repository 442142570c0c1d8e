/*
 * Encodes integers and text byte by byte with shifts, so the result is little-endian whatever the
 * host's byte order. Wider integers are composed from narrower ones, low half first. The Put
 * functions write in place and do no bounds check.
 */
#include "tests/support/le_bytes.h"

namespace kx::test {

std::string Le16(uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// 0x12345678 becomes 78 56 34 12.
std::string Le32(uint32_t value) {
  return Le16(static_cast<uint16_t>(value)) + Le16(static_cast<uint16_t>(value >> 16));
}

std::string Le64(uint64_t value) {
  return Le32(static_cast<uint32_t>(value)) + Le32(static_cast<uint32_t>(value >> 32));
}

void PutLe16(char* at, uint16_t value) {
  at[0] = static_cast<char>(value & 0xFF);
  at[1] = static_cast<char>(value >> 8);
}

void PutLe32(char* at, uint32_t value) {
  PutLe16(at, static_cast<uint16_t>(value));
  PutLe16(at + 2, static_cast<uint16_t>(value >> 16));
}

void PutLe64(char* at, uint64_t value) {
  PutLe32(at, static_cast<uint32_t>(value));
  PutLe32(at + 4, static_cast<uint32_t>(value >> 32));
}

std::string Utf16Bytes(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t unit : text) bytes += Le16(unit);
  return bytes;
}

std::string Utf16Cstr(std::u16string_view text) { return Utf16Bytes(text) + Le16(0); }

// The zero is appended as a char; a "\0" literal would count as an empty string and add nothing.
std::string Cstr(std::string_view text) { return std::string(text) + '\0'; }

std::string PseudoRandomBytes(size_t size, uint32_t seed) {
  // xorshift32: cheap enough for tens of megabytes, and never stuck at zero for a
  // non-zero seed.
  std::string bytes(size, '\0');
  // Zero would stay zero through every shift and xor, so seed 0 gives the same bytes as seed 1.
  uint32_t x = seed != 0 ? seed : 1;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

}  // namespace kx::test
