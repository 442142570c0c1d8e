// Compressed-RTF streams as another program may write them, for tests that must tell the
// stream a body was read from from the one our compressor makes of the same text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kxmsg/compressed_rtf.h"

namespace kx::test {

// An "LZFu" stream of literals only, as a compressor that looks for no match writes one:
// eight literals a control byte, then the reference to the slot about to be written that
// ends the data. Header with COMPSIZE, RAWSIZE and the CRC of the data.
inline std::string LiteralsOnlyRtfStream(std::string_view text) {
  std::string data;
  for (size_t at = 0; at < text.size(); at += 8) {
    data.push_back('\0');
    data.append(text.substr(at, 8));
  }
  // The end reference takes the next control bit: a control byte of its own after a whole
  // group of eight.
  if (text.size() % 8 == 0) data.push_back('\0');
  data[data.size() - 1 - text.size() % 8] |= static_cast<char>(1 << (text.size() % 8));
  const size_t end_slot = (207 + text.size()) % 4096;
  data.push_back(static_cast<char>(end_slot >> 4));
  data.push_back(static_cast<char>((end_slot & 0xF) << 4));

  std::string stream;
  for (uint32_t v : {static_cast<uint32_t>(data.size() + 12), static_cast<uint32_t>(text.size()),
                     kRtfMagicCompressed, RtfCrc32(data)}) {
    for (int i = 0; i < 4; ++i) stream.push_back(static_cast<char>(v >> (8 * i)));
  }
  return stream + data;
}

}  // namespace kx::test
