// Builders for compound files laid out by hand, sector by sector: version 4 files, which
// our writer never makes, and damaged files (loops, numbers out of range, wrong sizes).
// Also a walker that reads a whole compound file and a SHA-256 for comparing stream bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cfb/cfb.h"

namespace kx::test {

inline constexpr uint32_t kCfbEndOfChain = 0xFFFFFFFE;
inline constexpr uint32_t kCfbFreeSector = 0xFFFFFFFF;
inline constexpr uint32_t kCfbFatSector = 0xFFFFFFFD;
inline constexpr uint32_t kCfbNoStream = 0xFFFFFFFF;

// One directory entry as it is stored.
struct RawDirEntry {
  std::u16string name;
  uint8_t type = 0;  // 1 storage, 2 stream, 5 root
  uint8_t color = 1;
  uint32_t left = kCfbNoStream;
  uint32_t right = kCfbNoStream;
  uint32_t child = kCfbNoStream;
  uint32_t start = kCfbEndOfChain;
  uint64_t size = 0;
};

// Entries encoded and padded with free entries to whole sectors.
std::string EncodeDirectory(const std::vector<RawDirEntry>& entries, uint32_t sector_size);
// Little-endian 32-bit numbers (a FAT or mini FAT sector's contents).
std::string EncodeIds(const std::vector<uint32_t>& ids);

class RawCompoundFile {
 public:
  explicit RawCompoundFile(int major_version);  // 3: 512-byte sectors, 4: 4096
  uint32_t SectorSize() const { return sector_size_; }

  // Appends sectors holding `bytes` (zero-padded) linked as one chain; returns the first.
  uint32_t AppendChain(std::string_view bytes);
  uint32_t SectorCount() const { return static_cast<uint32_t>(sectors_.size()); }
  // The FAT as Build will write it; change links before Build to damage the file.
  std::vector<uint32_t>& Fat() { return fat_; }

  // Header fields the test decides; Build adds the FAT sectors and fills the rest.
  uint32_t first_directory = kCfbEndOfChain;
  uint32_t first_mini_fat = kCfbEndOfChain;
  uint32_t mini_fat_count = 0;
  uint32_t directory_count = 0;  // version 4 only

  // The file: header, the appended sectors, then the FAT sectors (at most 109).
  std::string Build() const;

 private:
  int major_version_;
  uint32_t sector_size_;
  std::vector<std::string> sectors_;
  std::vector<uint32_t> fat_;
};

// Everything in a compound file, keyed by path ("sub/stream"; storages end in "/"):
// stream bytes, empty for storages.
std::map<std::u16string, std::string> ReadWholeCompoundFile(cfb::CompoundFile& file);

// Writes the same map (as ReadWholeCompoundFile returns) into a new file in memory.
std::string WriteCompoundFile(const std::map<std::u16string, std::string>& content);

std::string Sha256Hex(std::string_view bytes);

}  // namespace kx::test
