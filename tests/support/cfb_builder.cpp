/*
 * Builds compound files for tests by two routes and reads them back. By hand, AppendChain stores
 * sectors with their links and returns the first sector number, which the caller puts into
 * directory entries or the header fields; Build then adds the allocation table and header.
 * WriteCompoundFile and ReadWholeCompoundFile use the library instead, with a map from
 * slash-separated paths to stream bytes in which a key ending in a slash is a storage.
 */
#include "tests/support/cfb_builder.h"

#include <cstring>
#include <memory>
#include <utility>

#include "platform/sha256.h"
#include "tests/support/le_bytes.h"

namespace kx::test {

std::string EncodeDirectory(const std::vector<RawDirEntry>& entries, uint32_t sector_size) {
  size_t per_sector = sector_size / 128;
  // Rounds up to whole sectors: with 512-byte sectors there are four entries to a sector, so five
  // entries take eight slots.
  size_t slots = (entries.size() + per_sector - 1) / per_sector * per_sector;
  std::string out(slots * 128, '\0');
  for (size_t i = 0; i < slots; ++i) {
    char* p = out.data() + i * 128;
    if (i >= entries.size()) {
      // An unused slot needs explicit empty links, because a link left at zero would point to
      // entry 0.
      PutLe32(p + 68, kCfbNoStream);
      PutLe32(p + 72, kCfbNoStream);
      PutLe32(p + 76, kCfbNoStream);
      continue;
    }
    const RawDirEntry& e = entries[i];
    for (size_t k = 0; k < e.name.size() && k < 31; ++k) PutLe16(p + 2 * k, e.name[k]);
    // The length is in bytes and counts the terminator, so a name of 10 units gives 22. Capping at
    // 31 units keeps the terminator within the 64-byte field.
    PutLe16(p + 64, static_cast<uint16_t>((std::min<size_t>(e.name.size(), 31) + 1) * 2));
    p[66] = static_cast<char>(e.type);
    p[67] = static_cast<char>(e.color);
    PutLe32(p + 68, e.left);
    PutLe32(p + 72, e.right);
    PutLe32(p + 76, e.child);
    PutLe32(p + 116, e.start);
    PutLe64(p + 120, e.size);
  }
  return out;
}

std::string EncodeIds(const std::vector<uint32_t>& ids) {
  std::string out(ids.size() * 4, '\0');
  for (size_t i = 0; i < ids.size(); ++i) PutLe32(out.data() + 4 * i, ids[i]);
  return out;
}

RawCompoundFile::RawCompoundFile(int major_version)
    : major_version_(major_version), sector_size_(major_version == 4 ? 4096 : 512) {}

uint32_t RawCompoundFile::AppendChain(std::string_view bytes) {
  uint32_t first = static_cast<uint32_t>(sectors_.size());
  // Empty input still takes one zeroed sector, so the returned number always names a real sector.
  size_t count = bytes.empty() ? 1 : (bytes.size() + sector_size_ - 1) / sector_size_;
  for (size_t k = 0; k < count; ++k) {
    std::string sector(sector_size_, '\0');
    size_t offset = k * sector_size_;
    if (offset < bytes.size()) {
      std::memcpy(sector.data(), bytes.data() + offset,
                  std::min<size_t>(sector_size_, bytes.size() - offset));
    }
    sectors_.push_back(std::move(sector));
    // The two vectors grow together, so a sector and its link share an index. A chain of two that
    // starts at 3 stores 4 at index 3 and the end mark at index 4.
    fat_.push_back(k + 1 < count ? static_cast<uint32_t>(first + k + 1) : kCfbEndOfChain);
  }
  return first;
}

std::string RawCompoundFile::Build() const {
  const uint32_t ids_per_sector = sector_size_ / 4;
  size_t data = sectors_.size();
  // The table must also cover its own sectors, so its size is found by growing it. With 128 ids to
  // a sector, 127 data sectors need one table sector, while 128 need two.
  size_t fat_sectors = 1;
  while ((data + fat_sectors + ids_per_sector - 1) / ids_per_sector > fat_sectors) ++fat_sectors;
  std::vector<uint32_t> fat = fat_;
  fat.resize(fat_sectors * ids_per_sector, kCfbFreeSector);
  // The table sectors are written right after the data, so their numbers start at data, and each
  // is marked in the table as belonging to it.
  for (size_t k = 0; k < fat_sectors; ++k) fat[data + k] = kCfbFatSector;

  // The header fills a whole sector, even at 4096 bytes, so sector n begins at (n + 1) *
  // sector_size_.
  std::string out(sector_size_, '\0');
  static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(out.data(), kSignature, 8);
  char* h = out.data();
  PutLe16(h + 24, 0x3E);
  PutLe16(h + 26, static_cast<uint16_t>(major_version_));
  PutLe16(h + 28, 0xFFFE);
  // Sector sizes are stored as powers of two: 12 gives 4096 and 9 gives 512.
  PutLe16(h + 30, major_version_ == 4 ? 12 : 9);
  PutLe16(h + 32, 6);
  PutLe32(h + 40, major_version_ == 4 ? directory_count : 0);
  PutLe32(h + 44, static_cast<uint32_t>(fat_sectors));
  PutLe32(h + 48, first_directory);
  PutLe32(h + 56, 4096);
  PutLe32(h + 60, first_mini_fat);
  PutLe32(h + 64, mini_fat_count);
  // No further table list is chained, so the header's 109 slots are the limit for the allocation
  // table: 13952 sectors of 512 bytes, counting the table's own.
  PutLe32(h + 68, kCfbEndOfChain);
  PutLe32(h + 72, 0);
  for (size_t i = 0; i < 109; ++i) {
    PutLe32(h + 76 + 4 * i, i < fat_sectors ? static_cast<uint32_t>(data + i) : kCfbFreeSector);
  }
  for (const std::string& sector : sectors_) out += sector;
  out += EncodeIds(fat);
  return out;
}

std::map<std::u16string, std::string> ReadWholeCompoundFile(cfb::CompoundFile& file) {
  std::map<std::u16string, std::string> out;
  std::vector<std::pair<std::u16string, std::unique_ptr<cfb::Storage>>> pending;
  // A null pointer stands for the root, which the file owns; the other storages are owned by their
  // stack entry.
  pending.emplace_back(u"", nullptr);
  while (!pending.empty()) {
    auto [prefix, owned] = std::move(pending.back());
    pending.pop_back();
    cfb::Storage& storage = owned ? *owned : file.Root();
    for (const cfb::ElementInfo& element : storage.EnumElements()) {
      std::u16string path = prefix + element.name;
      if (element.type == cfb::ElementType::kStorage) {
        // Indexing alone creates the entry, so a storage without children still appears in the
        // result.
        out[path + u"/"];
        pending.emplace_back(path + u"/", storage.OpenStorage(element.name));
      } else {
        out[path] = storage.OpenStream(element.name)->ReadAll();
      }
    }
  }
  return out;
}

std::string WriteCompoundFile(const std::map<std::u16string, std::string>& content) {
  auto file = cfb::CompoundFile::CreateMemory();
  // Keeps each created storage open under its full path, for reuse by later entries. It is
  // declared after file, so the storages are released first.
  std::map<std::u16string, std::unique_ptr<cfb::Storage>> storages;
  auto storage_for = [&](const std::u16string& dir) -> cfb::Storage& {
    // `dir` is "" or ends in "/"; parents are created on the way.
    cfb::Storage* current = &file->Root();
    size_t begin = 0;
    while (begin < dir.size()) {
      size_t slash = dir.find(u'/', begin);
      // The key runs from the start of the path: for "a/b/" the steps are "a/" and then "a/b/", so
      // equal names under different parents stay apart.
      std::u16string key = dir.substr(0, slash + 1);
      auto it = storages.find(key);
      if (it == storages.end()) {
        it = storages.emplace(key, current->CreateStorage(dir.substr(begin, slash - begin))).first;
      }
      current = it->second.get();
      begin = slash + 1;
    }
    return *current;
  };
  for (const auto& [path, bytes] : content) {
    if (!path.empty() && path.back() == u'/') {
      storage_for(path);
      continue;
    }
    size_t slash = path.rfind(u'/');
    std::u16string dir = slash == std::u16string::npos ? u"" : path.substr(0, slash + 1);
    std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    storage_for(dir).CreateStream(name)->Write(bytes.data(), bytes.size());
  }
  // The changes are committed before the bytes are taken.
  file->Commit();
  return file->Bytes();
}

// The kx:: prefix is needed: without it the name would resolve to this function, which would call
// itself without end.
std::string Sha256Hex(std::string_view bytes) { return kx::Sha256Hex(bytes); }

}  // namespace kx::test
