// SHA-256 (FIPS 180-4): the digests the command prints for bodies and attachment bytes,
// and what tests compare stream contents by. Small and self-contained: no crypto library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

class Sha256 {
 public:
  Sha256();
  void Update(std::string_view bytes);
  // The 32-byte digest; the object must not be updated afterwards.
  std::array<uint8_t, 32> Finish();

 private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> buffer_{};
  size_t buffered_ = 0;
  uint64_t total_bytes_ = 0;
};

// The digest of `bytes` in lower-case hex (64 characters).
std::string Sha256Hex(std::string_view bytes);

}  // namespace kx
