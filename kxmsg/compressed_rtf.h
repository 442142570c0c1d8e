// The compressed RTF body of .msg files: the stream form (16-byte header, then LZFu
// compressed or "MELA" uncompressed text), its decoder, the two encodings the MSG writer
// uses, and the CRC-32 the header carries. TMSGPropertyCompressedRTF (property.h) is built
// on these; they are free functions so fuzzing and benchmarks can call them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

// Stream header magics, as little-endian 32-bit numbers.
inline constexpr uint32_t kRtfMagicCompressed = 0x75465A4C;    // "LZFu"
inline constexpr uint32_t kRtfMagicUncompressed = 0x414C454D;  // "MELA"
inline constexpr size_t kRtfHeaderSize = 16;

// Stream kinds (TMSGPropertyCompressedRTF::StreamKind).
inline constexpr uint8_t kRtfKindNone = 0;          // no header recognised
inline constexpr uint8_t kRtfKindCompressed = 1;    // "LZFu"
inline constexpr uint8_t kRtfKindUncompressed = 2;  // "MELA"

// The CRC of a compressed ("LZFu") stream, over the bytes after its header: the CRC-32
// table of the reflected polynomial 0xEDB88320, but started at 0 and not complemented at
// the end (so it is not zlib's CRC-32, and Outlook and Debian's `tnef` reject zlib's).
// Continued from `crc` for data that arrives in pieces: RtfCrc32(b, RtfCrc32(a)) ==
// RtfCrc32(a + b). An uncompressed ("MELA") stream carries CRC 0.
uint32_t RtfCrc32(std::string_view bytes, uint32_t crc = 0);

// Decodes the bytes of a whole compressed-RTF stream into the RTF text.
//
// `kind` comes in as the property's current kind and goes out as the form found: a stream
// of 16 bytes or less is kind 0; a header with "LZFu" or "MELA" sets 1 or 2; any other
// magic keeps the kind it came in with. `value_size` gets the byte count the property
// records: the stream size for kind 0, twice RAWSIZE for kinds 1 and 2.
//
// Kind 0 gives the bytes after the header (all of them when there is no header) padded
// with zeros to the stream size. Kind 2 gives the bytes after the header, at most RAWSIZE
// of them: a RAWSIZE beyond the end of the stream adds nothing. Kind 1 decompresses up to
// RAWSIZE bytes; a damaged stream yields what its bytes produce. Never raises. The output
// never takes more memory than the bytes present could produce (LZFu expands at most 8
// times), however large RAWSIZE claims to be.
std::string DecompressRtfStream(std::string_view stream, uint8_t& kind, int64_t& value_size);

// The compressed stream of `text`, as Outlook writes one: a header (COMPSIZE, RAWSIZE,
// "LZFu", the RtfCrc32 of the bytes after the header), then control bytes and items, the
// last item the reference that marks the end. Matches are found through hash chains over
// the 4096-byte dictionary, greedily, with a bounded number of candidates per position:
// linear in the text, never longer than 9/8 of it plus 19 bytes.
std::string CompressRtfStream(std::string_view text);

// The uncompressed stream of `text`: a "MELA" header (COMPSIZE n + 12, RAWSIZE n, CRC 0),
// then the n text bytes.
std::string EncodeRtfStream(std::string_view text);

}  // namespace kx
