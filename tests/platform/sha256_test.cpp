/*
 * Checks SHA-256 digests as lowercase hex: first the one-call helper against known digests, then
 * the incremental class against that helper, so the second test relies on the first.
 */
#include "platform/sha256.h"

#include <string>

#include "gtest/gtest.h"

namespace kx {
namespace {

struct Vector {
  std::string input;
  const char* digest;
};

TEST(Sha256Test, KnownDigests) {
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& v : vectors) {
    EXPECT_EQ(Sha256Hex(v.input), v.digest) << v.input.size() << " bytes";
  }
}

// Lengths around the padding boundaries (55/56 bytes need one or two final blocks) and
// input fed in uneven pieces must give the digest of the whole.
TEST(Sha256Test, PiecewiseUpdatesMatchOneUpdate) {
  for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 200u}) {
    std::string input;
    // The letters repeat only every 26 bytes, which does not divide 64, so neighbouring blocks
    // differ and a swapped or repeated block would show.
    for (size_t i = 0; i < length; ++i) input += static_cast<char>('a' + i * 7 % 26);
    // Pieces of 63 bytes straddle the 64-byte blocks at shifting places, while pieces of 64 fill
    // them exactly.
    for (size_t piece : {1u, 3u, 63u, 64u}) {
      Sha256 hash;
      for (size_t at = 0; at < input.size(); at += piece) hash.Update(input.substr(at, piece));
      std::string hex;
      for (uint8_t byte : hash.Finish()) {
        static constexpr char kDigits[] = "0123456789abcdef";
        // High half first: byte 0xba gives 'b', then 'a'.
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
      }
      EXPECT_EQ(hex, Sha256Hex(input)) << "length " << length << ", pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace kx
