// Feeds arbitrary bytes to the compressed-RTF decoder as a whole stream, under each kind a
// property could hold before loading, and checks what must always hold: the output is
// bounded by what the bytes could produce, never longer than RAWSIZE for compressed data,
// and both encodings of any text (the bytes taken as text) decode back to it, the
// compressed one no longer than its bound and with the CRC of its data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kxmsg/compressed_rtf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view stream(reinterpret_cast<const char*>(data), size);
  for (uint8_t start_kind : {kx::kRtfKindNone, kx::kRtfKindCompressed, kx::kRtfKindUncompressed}) {
    uint8_t kind = start_kind;
    int64_t value_size = 0;
    std::string text = kx::DecompressRtfStream(stream, kind, value_size);
    if (text.size() > 8 * size) __builtin_trap();
    if (size > kx::kRtfHeaderSize && kind != kx::kRtfKindNone) {
      uint32_t raw_size = static_cast<uint32_t>(data[4] | (data[5] << 8) | (data[6] << 16)) |
                          (static_cast<uint32_t>(data[7]) << 24);
      if (text.size() > raw_size) __builtin_trap();
      if (value_size != 2 * int64_t{raw_size}) __builtin_trap();
    }
  }
  uint8_t kind = kx::kRtfKindNone;
  int64_t value_size = 0;
  std::string encoded = kx::EncodeRtfStream(stream);
  if (kx::DecompressRtfStream(encoded, kind, value_size) != stream && size > 0) __builtin_trap();

  const std::string compressed = kx::CompressRtfStream(stream);
  if (compressed.size() > size + size / 8 + 19) __builtin_trap();
  const auto* header = reinterpret_cast<const unsigned char*>(compressed.data());
  const uint32_t crc = static_cast<uint32_t>(header[12] | (header[13] << 8) | (header[14] << 16)) |
                       (static_cast<uint32_t>(header[15]) << 24);
  if (crc != kx::RtfCrc32(std::string_view(compressed).substr(kx::kRtfHeaderSize))) {
    __builtin_trap();
  }
  kind = kx::kRtfKindNone;
  if (kx::DecompressRtfStream(compressed, kind, value_size) != stream) __builtin_trap();
  if (kind != kx::kRtfKindCompressed) __builtin_trap();
  return 0;
}
