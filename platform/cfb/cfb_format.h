// Private to platform/cfb: the on-disk constants of compound files and the helpers the
// reader and the writer share.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kx::cfb::format {

// FAT and directory sectors are copied to and from integer arrays as they are.
static_assert(std::endian::native == std::endian::little, "compound files are little-endian");

inline constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr size_t kHeaderSize = 512;
inline constexpr size_t kHeaderDifatCount = 109;
inline constexpr size_t kDirEntrySize = 128;
inline constexpr uint32_t kMiniSectorShift = 6;
inline constexpr uint32_t kMiniSectorSize = 1u << kMiniSectorShift;
inline constexpr uint32_t kMiniStreamCutoff = 4096;
inline constexpr size_t kMaxNameChars = 31;  // 32 UTF-16 units with the terminator

// Sector numbers with a meaning of their own.
inline constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
inline constexpr uint32_t kDifatSector = 0xFFFFFFFC;
inline constexpr uint32_t kFatSector = 0xFFFFFFFD;
inline constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr uint32_t kFreeSector = 0xFFFFFFFF;
inline constexpr uint32_t kNoStream = 0xFFFFFFFF;

// Directory entry object types.
inline constexpr uint8_t kTypeUnused = 0;
inline constexpr uint8_t kTypeStorage = 1;
inline constexpr uint8_t kTypeStream = 2;
inline constexpr uint8_t kTypeRoot = 5;
inline constexpr uint8_t kRed = 0;
inline constexpr uint8_t kBlack = 1;

// Header field offsets.
inline constexpr size_t kOffMinorVersion = 24;
inline constexpr size_t kOffMajorVersion = 26;
inline constexpr size_t kOffByteOrder = 28;
inline constexpr size_t kOffSectorShift = 30;
inline constexpr size_t kOffMiniSectorShift = 32;
inline constexpr size_t kOffNumDirSectors = 40;
inline constexpr size_t kOffNumFatSectors = 44;
inline constexpr size_t kOffFirstDirSector = 48;
inline constexpr size_t kOffMiniStreamCutoff = 56;
inline constexpr size_t kOffFirstMiniFatSector = 60;
inline constexpr size_t kOffNumMiniFatSectors = 64;
inline constexpr size_t kOffFirstDifatSector = 68;
inline constexpr size_t kOffNumDifatSectors = 72;
inline constexpr size_t kOffDifat = 76;

// Directory entry field offsets.
inline constexpr size_t kOffEntryNameLength = 64;
inline constexpr size_t kOffEntryType = 66;
inline constexpr size_t kOffEntryColor = 67;
inline constexpr size_t kOffEntryLeft = 68;
inline constexpr size_t kOffEntryRight = 72;
inline constexpr size_t kOffEntryChild = 76;
inline constexpr size_t kOffEntryStart = 116;
inline constexpr size_t kOffEntrySize = 120;

inline uint16_t LoadU16(const char* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t LoadU32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint64_t LoadU64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void StoreU16(char* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void StoreU32(char* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void StoreU64(char* p, uint64_t v) { std::memcpy(p, &v, 8); }

// The upper-case form the directory ordering compares by: simple one-to-one mappings of
// the Latin, Greek and Cyrillic letters, everything else unchanged.
char16_t UpperCaseUnit(char16_t c);

// The order of names in a directory tree: shorter names first, then unit by unit on the
// upper-case form. Returns <0, 0 or >0.
int CompareNames(std::u16string_view a, std::u16string_view b);

// True when the first bytes form a header this implementation can read: the signature,
// little-endian byte order, version 3 with 512-byte or version 4 with 4096-byte sectors,
// 64-byte mini sectors.
bool HeaderLooksValid(std::string_view bytes);

}  // namespace kx::cfb::format
