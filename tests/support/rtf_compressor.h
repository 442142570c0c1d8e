// A small LZFu compressor for tests and benchmarks (the library has none: it writes RTF
// bodies uncompressed). Greedy matching through a hash of three-byte prefixes; the output
// is a complete stream with header, CRC and end marker, as Outlook would write it.
// Header-only so that benchmarks can use it without the test support library.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kxmsg/compressed_rtf.h"

namespace kx::test {

inline constexpr std::string_view kRtfInitialDictionary =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss "
    "\\fmodern \\fscript \\fdecor MS Sans SerifSymbolArialTimes New RomanCourier"
    "{\\colortbl\\red0\\green0\\blue0\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";

inline std::string CompressRtf(std::string_view text) {
  // Positions count in `all`: the initial dictionary followed by the text, so position p
  // sits at dictionary slot p % 4096 when it is written.
  std::string all(kRtfInitialDictionary);
  all.append(text);
  const size_t base = kRtfInitialDictionary.size();
  const size_t kNone = SIZE_MAX;
  std::vector<size_t> head(1 << 14, kNone);
  std::vector<size_t> previous(all.size(), kNone);
  auto hash = [&](size_t p) {
    uint32_t v = (uint32_t{static_cast<unsigned char>(all[p])} << 16) |
                 (uint32_t{static_cast<unsigned char>(all[p + 1])} << 8) |
                 static_cast<unsigned char>(all[p + 2]);
    return (v * 2654435761u) >> 18;
  };
  auto insert = [&](size_t p) {
    if (p + 2 >= all.size()) return;
    size_t h = hash(p);
    previous[p] = head[h];
    head[h] = p;
  };
  for (size_t p = 0; p < base; ++p) insert(p);

  std::string data;
  size_t control_at = 0;
  int bits = 8;
  auto token = [&](bool reference) {
    if (bits == 8) {
      control_at = data.size();
      data.push_back('\0');
      bits = 0;
    }
    if (reference) data[control_at] = static_cast<char>(data[control_at] | (1 << bits));
    ++bits;
  };

  size_t p = base;
  while (p < all.size()) {
    size_t best_length = 0;
    size_t best_source = 0;
    if (p + 2 < all.size()) {
      int chain = 0;
      for (size_t s = head[hash(p)]; s != kNone && chain < 32; s = previous[s], ++chain) {
        // The source must still be in the dictionary: strictly within the last 4095
        // positions (an offset equal to the write position marks the end).
        if (p - s >= 4096) break;
        size_t length = 0;
        while (length < 17 && p + length < all.size() && all[s + length] == all[p + length]) {
          ++length;
        }
        if (length > best_length) {
          best_length = length;
          best_source = s;
          if (length == 17) break;
        }
      }
    }
    if (best_length >= 3) {
      token(true);
      unsigned word = static_cast<unsigned>(((best_source & 4095) << 4) | (best_length - 2));
      data.push_back(static_cast<char>(word >> 8));
      data.push_back(static_cast<char>(word & 0xFF));
      for (size_t k = 0; k < best_length; ++k) insert(p + k);
      p += best_length;
    } else {
      token(false);
      data.push_back(all[p]);
      insert(p);
      ++p;
    }
  }
  // End marker: a reference to the write position itself.
  token(true);
  unsigned word = static_cast<unsigned>((p & 4095) << 4);
  data.push_back(static_cast<char>(word >> 8));
  data.push_back(static_cast<char>(word & 0xFF));

  std::string out;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  put32(static_cast<uint32_t>(data.size() + 12));
  put32(static_cast<uint32_t>(text.size()));
  put32(kRtfMagicCompressed);
  put32(RtfCrc32(data));
  out += data;
  return out;
}

}  // namespace kx::test
