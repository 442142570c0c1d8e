// Private to platform/cfb: the on-disk constants of compound files and the helpers the
// reader and the writer share.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // Stream names are nearly all ASCII: their letters are mapped without a branch, and
    // the table of other letters is consulted only for a name that has any.
    unsigned all = 0;
    for (size_t i = 0; i < name.size(); ++i) {
      const char16_t c = name[i];
      all |= c;
      const bool lower = static_cast<unsigned>(c - u'a') < 26u;
      units_[i] = static_cast<char16_t>(c - (lower ? 0x20 : 0));
    }
    if (all >= 0x80) {
      for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] >= 0x80) units_[i] = UpperCaseUnit(name[i]);
      }
    }
    return true;
  }
  // The same for the first `length` units of a directory entry's whole name field, all
  // kCapacity of them readable: every entry of a file is keyed, so the field is mapped
  // eight units a step where the processor allows.
  void AssignField(const char16_t (&field)[kCapacity], size_t length) {
#if defined(__SSE2__)
    length_ = static_cast<uint8_t>(length);
    static_assert(kCapacity % 8 == 0);
    const __m128i a = _mm_set1_epi16('a');
    const __m128i span = _mm_set1_epi16(25);
    const __m128i ascii_max = _mm_set1_epi16(0x7F);
    const __m128i case_bit = _mm_set1_epi16(0x20);
    const __m128i zero = _mm_setzero_si128();
    uint64_t beyond_ascii = 0;
    for (size_t i = 0; i < kCapacity; i += 8) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + i));
      // c - 'a' <= 25 (unsigned, saturating) marks the lower-case letters.
      const __m128i lower = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(c, a), span), zero);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(units_ + i),
                       _mm_sub_epi16(c, _mm_and_si128(lower, case_bit)));
      const __m128i ascii = _mm_cmpeq_epi16(_mm_subs_epu16(c, ascii_max), zero);
      beyond_ascii |= uint64_t{~static_cast<unsigned>(_mm_movemask_epi8(ascii)) & 0xFFFFu}
                      << (2 * i);
    }
    // Two mask bits a unit; only the units of the name count.
    if (length < kCapacity) beyond_ascii &= (uint64_t{1} << (2 * length)) - 1;
    if (beyond_ascii != 0) {
      for (size_t i = 0; i < length; ++i) {
        if (field[i] >= 0x80) units_[i] = UpperCaseUnit(field[i]);
      }
    }
#else
    Assign(std::u16string_view(field, length));
#endif
  }
  std::u16string_view View() const { return {units_, length_}; }
  friend bool operator==(const NameKey& a, const NameKey& b) {
    return a.length_ == b.length_ && std::memcmp(a.units_, b.units_, 2 * a.length_) == 0;
  }
  friend bool operator<(const NameKey& a, const NameKey& b) {
    if (a.length_ != b.length_) return a.length_ < b.length_;
    // Four units a step while they agree: sibling names share long prefixes
    // ("__substg1.0_").
    size_t i = 0;
    for (; i + 4 <= a.length_; i += 4) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a.units_ + i, 8);
      std::memcpy(&y, b.units_ + i, 8);
      if (x != y) break;
    }
    for (; i < a.length_; ++i) {
      if (a.units_[i] != b.units_[i]) return a.units_[i] < b.units_[i];
    }
    return false;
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
