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

// A name's upper-case form, made once, so that ordering and looking up compare plain units
// instead of upper-casing both sides at every comparison. Keys compare (operator<=>) in
// the order of CompareNames: by length, then unit by unit. A directory entry's name has
// at most kMaxNameChars + 1 units (a name whose length field is damaged is read to its
// terminator or the end of the field); a longer name gets no key and matches no entry.
class NameKey {
 public:
  static constexpr size_t kCapacity = kMaxNameChars + 1;
  NameKey() = default;
  // False when `name` is longer than any entry's name can be.
  bool Assign(std::u16string_view name) {
    if (name.size() > kCapacity) return false;
    length_ = static_cast<uint8_t>(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
      const char16_t c = name[i];
      // Stream names are nearly all ASCII; the table of other letters is out of line.
      units_[i] = c < 0x80 ? static_cast<char16_t>(c >= u'a' && c <= u'z' ? c - 0x20 : c)
                           : UpperCaseUnit(c);
    }
    return true;
  }
  std::u16string_view View() const { return {units_, length_}; }
  friend bool operator==(const NameKey& a, const NameKey& b) {
    return a.length_ == b.length_ && std::memcmp(a.units_, b.units_, 2 * a.length_) == 0;
  }
  friend bool operator<(const NameKey& a, const NameKey& b) {
    if (a.length_ != b.length_) return a.length_ < b.length_;
    return a.View() < b.View();
  }

 private:
  // Only the first length_ units are ever read; an entry is not zeroed for the rest.
  char16_t units_[kCapacity];
  uint8_t length_ = 0;
};

// True when the first bytes form a header this implementation can read: the signature,
// little-endian byte order, version 3 with 512-byte or version 4 with 4096-byte sectors,
// 64-byte mini sectors.
bool HeaderLooksValid(std::string_view bytes);

}  // namespace kx::cfb::format
