// Reading compound files (versions 3 and 4) held in memory.
//
// Everything that describes the file (FAT, directory, the tree of storages) is decoded once
// when the file is opened; a stream is turned into a list of contiguous extents of the
// file's bytes when it is opened, so reading is a few memcpy calls. The file is untrusted:
// every sector number is range-checked, every chain walk stamps the sectors it passes and
// raises when it meets one again, and the directory tree is cut wherever an entry would be
// reached a second time, so nothing below can loop or recurse without bound.
#include <algorithm>
#include <bit>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/ansi.h"
#include "platform/block_cache.h"
#include "platform/buffer.h"
#include "platform/cfb/cfb.h"
#include "platform/cfb/cfb_format.h"

namespace kx::cfb {

namespace {

using namespace format;

[[noreturn]] void Corrupt(const std::string& what) {
  throw EStorageError(stg::kDocfileCorrupt, what);
}

// One piece of a stream that lies contiguously in the file's bytes.
struct Extent {
  uint64_t stream_offset;
  uint64_t file_offset;
  uint64_t length;
};

// Appends a piece, merging it with the previous one when they touch in the file.
void AddExtent(std::vector<Extent>& extents, uint64_t& total, uint64_t file_offset,
               uint64_t length) {
  if (!extents.empty()) {
    Extent& last = extents.back();
    if (last.file_offset + last.length == file_offset) {
      last.length += length;
      total += length;
      return;
    }
  }
  extents.push_back({total, file_offset, length});
  total += length;
}

struct DirEntry {
  // Provided, not defaulted: a value-initialised entry would otherwise be zeroed whole,
  // name arrays included, before every field is set.
  DirEntry() {}
  // The name is kept inline (it has at most 32 units): a file has an entry per element,
  // and one allocation each would cost more than reading them.
  char16_t name_units[NameKey::kCapacity];  // the first name_length are the name
  uint8_t name_length = 0;
  NameKey key;  // the name's upper-case form, for ordering and lookups
  std::u16string_view name() const { return {name_units, name_length}; }
  uint8_t type = kTypeUnused;
  uint32_t left = kNoStream;
  uint32_t right = kNoStream;
  uint32_t child = kNoStream;
  uint32_t start = kEndOfChain;
  uint64_t size = 0;
};

// Remembers which sectors one chain walk has passed, without clearing between walks.
class ChainStamps {
 public:
  void Resize(size_t count) {
    stamps_.assign(count, 0);
    current_ = 0;
  }
  void Swap(ChainStamps& other) {
    stamps_.swap(other.stamps_);
    std::swap(current_, other.current_);
  }
  size_t Footprint() const { return stamps_.capacity() * sizeof(uint32_t); }
  void NewWalk() {
    if (++current_ == 0) {  // wrapped after 4 billion walks: start afresh
      std::fill(stamps_.begin(), stamps_.end(), 0);
      current_ = 1;
    }
  }
  // False when the sector was already passed in this walk.
  bool Visit(uint32_t sector) {
    if (stamps_[sector] == current_) return false;
    stamps_[sector] = current_;
    return true;
  }

 private:
  std::vector<uint32_t> stamps_;
  uint32_t current_ = 0;
};

class ReadFile;

// A reader opens a stream per value and drops it before opening the next: the block of
// the stream dropped last on a thread is kept for the next one opened there.
class ReadStream final : public Stream {
 public:
  // The class is final: every block asked for here is of its size.
  static void* operator new(size_t) { return ThreadBlockCache<sizeof(ReadStream), 1>::Take(); }
  static void operator delete(void* block) { ThreadBlockCache<sizeof(ReadStream), 1>::Give(block); }

  // Takes the pieces from `extents`: a stream in one piece (most are) keeps its one extent
  // inline, and only a fragmented one allocates a list of its own.
  ReadStream(const char* data, const std::vector<Extent>& extents, uint64_t size)
      : data_(data), size_(size) {
    if (extents.size() == 1) {
      single_ = extents[0];
      extents_ = {&single_, 1};
    } else {
      many_ = extents;
      extents_ = many_;
    }
  }
  ReadStream(const ReadStream&) = delete;
  ReadStream& operator=(const ReadStream&) = delete;

  uint64_t Size() const override { return size_; }
  uint64_t Position() const override { return position_; }
  void Seek(uint64_t position) override {
    position_ = position;
    cursor_ = 0;
  }

  size_t Read(void* buffer, size_t count) override {
    char* out = static_cast<char*>(buffer);
    return Copy(count, [&](const char* piece, size_t n, size_t done) {
      std::memcpy(out + done, piece, n);
    });
  }

  size_t AppendTo(std::string& out, size_t count) override {
    return Copy(count, [&](const char* piece, size_t n, size_t) { out.append(piece, n); });
  }

  void Write(const void*, size_t) override {
    throw EStorageError(stg::kAccessDenied, "the compound file is open read-only");
  }

  std::string ReadAll() override {
    // Appended extent by extent, so the buffer is written once rather than zeroed first.
    std::string out = ReserveBuffer<std::string>(static_cast<size_t>(size_));
    Seek(0);
    AppendTo(out, static_cast<size_t>(size_));
    return out;
  }

  const char* ContiguousData() const override {
    if (size_ == 0 || extents_.size() != 1) return nullptr;
    return data_ + extents_[0].file_offset;
  }

 private:
  // Hands the pieces of up to `count` bytes from the position to `take` (piece, length,
  // bytes before it) and moves the position past them; returns the bytes taken.
  template <class Take>
  size_t Copy(size_t count, Take&& take) {
    if (position_ >= size_ || count == 0) return 0;
    uint64_t want = std::min<uint64_t>(count, size_ - position_);
    // Sequential reads stay in or just past the extent of the previous read.
    if (cursor_ >= extents_.size() || extents_[cursor_].stream_offset > position_) cursor_ = 0;
    if (cursor_ + 1 < extents_.size() && extents_[cursor_ + 1].stream_offset <= position_) {
      auto it =
          std::upper_bound(extents_.begin(), extents_.end(), position_,
                           [](uint64_t pos, const Extent& e) { return pos < e.stream_offset; });
      cursor_ = static_cast<size_t>(it - extents_.begin()) - 1;
    }
    uint64_t done = 0;
    while (done < want && cursor_ < extents_.size()) {
      const Extent& e = extents_[cursor_];
      uint64_t inside = position_ - e.stream_offset;
      uint64_t n = std::min(want - done, e.length - inside);
      take(data_ + e.file_offset + inside, static_cast<size_t>(n), static_cast<size_t>(done));
      done += n;
      position_ += n;
      if (inside + n == e.length) ++cursor_;
    }
    return static_cast<size_t>(done);
  }

  const char* data_;
  Extent single_{};
  std::vector<Extent> many_;
  std::span<const Extent> extents_;
  uint64_t size_;
  uint64_t position_ = 0;
  size_t cursor_ = 0;
};

class ReadStorage final : public Storage {
 public:
  // A reader opens each storage it walks and drops it when done: a few blocks (one a
  // level) are kept per thread for the next ones.
  // The class is final: every block asked for here is of its size.
  static void* operator new(size_t) { return ThreadBlockCache<sizeof(ReadStorage), 8>::Take(); }
  static void operator delete(void* block) {
    ThreadBlockCache<sizeof(ReadStorage), 8>::Give(block);
  }

  ReadStorage(ReadFile& file, uint32_t id) : file_(file), id_(id) {}
  std::u16string Name() const override;
  std::vector<ElementInfo> EnumElements() const override;
  std::unique_ptr<Storage> OpenStorage(const std::u16string& name) override;
  std::unique_ptr<Stream> OpenStream(const std::u16string& name) override;
  std::vector<ElementRef> ListElements() const override;
  std::unique_ptr<Storage> OpenStorageAt(size_t index, std::u16string_view name) override;
  std::unique_ptr<Stream> OpenStreamAt(size_t index, std::u16string_view name) override;
  std::unique_ptr<Storage> CreateStorage(const std::u16string&) override { ReadOnly(); }
  std::unique_ptr<Stream> CreateStream(const std::u16string&) override { ReadOnly(); }

 private:
  [[noreturn]] static void ReadOnly() {
    throw EStorageError(stg::kAccessDenied, "the compound file is open read-only");
  }
  uint32_t FindChild(const std::u16string& name, uint8_t type) const;
  // The child listed at `index` when it still has that name and type, else FindChild's.
  uint32_t ListedChild(size_t index, std::u16string_view name, uint8_t type) const;

  ReadFile& file_;
  uint32_t id_;
  // Where the next lookup is tried first: callers mostly open children in the order they
  // were enumerated.
  mutable size_t next_guess_ = 0;
};

class ReadFile final : public CompoundFile {
 public:
  // Over bytes of its own, or (`view`) over the caller's, which stay alive and unchanged.
  explicit ReadFile(std::string bytes);
  explicit ReadFile(std::string_view view);
  ~ReadFile() override { GiveTables(); }
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;

  Storage& Root() override { return *root_; }
  const LoadWarnings& Warnings() const override { return warnings_; }
  void Commit() override {}
  const std::string& Bytes() const override {
    // Asked of a file over the caller's bytes only by those who want a copy anyway.
    if (owned_.size() != bytes_.size()) owned_.assign(bytes_);
    return owned_;
  }

  const DirEntry& Entry(uint32_t id) const { return entries_[id]; }
  std::span<const uint32_t> Children(uint32_t id) const {
    const ChildSpan& span = child_spans_[id];
    return {child_ids_.data() + span.begin, span.count};
  }
  bool IsVersion3() const { return shift_ == 9; }
  std::unique_ptr<Stream> OpenStreamEntry(uint32_t id);

 private:
  void Warn(std::string where, std::string what) {
    warnings_.Add(std::move(where), std::move(what));
  }
  // "directory entry 12 "__substg1.0_0037001F"".
  std::string EntryText(uint32_t id) const {
    std::string text = "directory entry " + std::to_string(id);
    if (id < entries_.size() && !entries_[id].name().empty())
      text += " \"" + Utf16ToUtf8(entries_[id].name()) + "\"";
    return text;
  }
  void LoadFat(const char* header);
  void LoadDirectory(uint32_t first_sector);
  void BuildTree();
  void TellBadNameLengths();
  void LoadMiniStream();

  // Bytes of a sector that are present in the file (fewer than a sector only for a
  // sector cut by the end of the file).
  uint64_t SectorOffset(uint32_t sector) const { return (uint64_t{sector} + 1) << shift_; }
  uint64_t PresentBytes(uint32_t sector) const {
    uint64_t offset = SectorOffset(sector);
    if (offset >= bytes_.size()) return 0;
    return std::min<uint64_t>(sector_size_, bytes_.size() - offset);
  }
  // The sectors of a FAT chain, at most `limit` of them. The chain stops quietly at its
  // end, at a sector number outside the FAT or the file, or at a special value; it
  // raises when it comes back to a sector.
  std::vector<uint32_t> RegularChain(uint32_t start, uint64_t limit);
  // The same walks handing each sector to `visit` as they pass it, without keeping a list.
  template <class Visit>
  void WalkRegularChain(uint32_t start, uint64_t limit, Visit&& visit);
  template <class Visit>
  void WalkMiniChain(uint32_t start, uint64_t limit, Visit&& visit);
  uint64_t StreamSize(const DirEntry& entry) const {
    return IsVersion3() ? (entry.size & 0xFFFFFFFFu) : entry.size;
  }
  // The extents of the regular-sector stream at `start`, up to `size` bytes.
  // `extents` is cleared first.
  void RegularExtents(uint32_t start, uint64_t size, uint64_t& present,
                      std::vector<Extent>& extents);

  void Load();

  mutable std::string owned_;  // empty for a file over the caller's bytes, until Bytes()
  std::string_view bytes_;     // what is read: owned_, or the caller's bytes
  uint32_t shift_ = 9;
  uint32_t sector_size_ = 512;
  uint32_t mini_cutoff_ = kMiniStreamCutoff;
  uint32_t first_mini_fat_ = kEndOfChain;
  uint64_t sector_count_ = 0;  // sectors at least partly present in the file
  std::vector<uint32_t> fat_;
  std::vector<DirEntry> entries_;
  // Each storage's children, in order, one storage after another in child_ids_.
  struct ChildSpan {
    size_t begin = 0;
    size_t count = 0;
  };
  std::vector<uint32_t> child_ids_;
  std::vector<ChildSpan> child_spans_;
  ChainStamps stamps_;
  ChainStamps mini_stamps_;

  // The mini stream and its FAT are decoded on the first small stream opened, so that a
  // damaged mini stream costs the small streams only.
  bool mini_loaded_ = false;
  std::optional<std::string> mini_error_;
  std::vector<uint32_t> mini_fat_;
  std::vector<Extent> mini_extents_;
  uint64_t mini_present_ = 0;
  std::vector<Extent> open_extents_;  // the pieces of the stream being opened

  // The tables above, kept per thread between files: a reader opens one file after
  // another, and allocating and first touching them again costs more than filling them
  // for the small directories of mail. Kept while they are no larger than kSpareLimit;
  // builds that check memory use keep none, so that they see every table freed.
  struct SpareTables;
  static constexpr size_t kSpareLimit = size_t{1} << 20;
  static SpareTables& Spare();
  void SwapTables(SpareTables& spare);
  void TakeTables();
  void GiveTables();

  std::unique_ptr<ReadStorage> root_;
  LoadWarnings warnings_;
  std::set<uint32_t> short_streams_;        // told once, however often they are opened
  std::vector<uint32_t> bad_name_lengths_;  // told once the tree shows they are used
};

struct ReadFile::SpareTables {
  // A file closed late in the thread's exit, after these are gone, keeps its tables to
  // itself, as one opened then does.
  ~SpareTables() { gone = true; }
  bool gone = false;
  bool held = false;
  std::vector<uint32_t> fat;
  std::vector<DirEntry> entries;
  std::vector<uint32_t> child_ids;
  std::vector<ChildSpan> child_spans;
  ChainStamps stamps;
  ChainStamps mini_stamps;
  std::vector<uint32_t> mini_fat;
  std::vector<Extent> mini_extents;
  std::vector<Extent> open_extents;
};

ReadFile::SpareTables& ReadFile::Spare() {
  thread_local SpareTables spare;
  return spare;
}

void ReadFile::SwapTables(SpareTables& spare) {
  fat_.swap(spare.fat);
  entries_.swap(spare.entries);
  child_ids_.swap(spare.child_ids);
  child_spans_.swap(spare.child_spans);
  stamps_.Swap(spare.stamps);
  mini_stamps_.Swap(spare.mini_stamps);
  mini_fat_.swap(spare.mini_fat);
  mini_extents_.swap(spare.mini_extents);
  open_extents_.swap(spare.open_extents);
}

void ReadFile::TakeTables() {
  SpareTables& spare = Spare();
  if (spare.gone || !spare.held) return;
  spare.held = false;
  SwapTables(spare);
}

void ReadFile::GiveTables() {
  if constexpr (kAddressSanitizer) return;
  SpareTables& spare = Spare();
  const size_t footprint = fat_.capacity() * sizeof(uint32_t) +
                           entries_.capacity() * sizeof(DirEntry) +
                           child_ids_.capacity() * sizeof(uint32_t) +
                           child_spans_.capacity() * sizeof(ChildSpan) + stamps_.Footprint() +
                           mini_stamps_.Footprint() + mini_fat_.capacity() * sizeof(uint32_t) +
                           (mini_extents_.capacity() + open_extents_.capacity()) * sizeof(Extent);
  if (spare.gone || spare.held || footprint > kSpareLimit) return;
  // Emptied here; the next file fills them from the start.
  fat_.clear();
  entries_.clear();
  child_ids_.clear();
  child_spans_.clear();
  mini_fat_.clear();
  mini_extents_.clear();
  open_extents_.clear();
  spare.held = true;
  SwapTables(spare);
}

ReadFile::ReadFile(std::string bytes) : owned_(std::move(bytes)), bytes_(owned_) {
  TakeTables();
  Load();
}

ReadFile::ReadFile(std::string_view view) : bytes_(view) {
  TakeTables();
  Load();
}

void ReadFile::Load() {
  if (!HeaderLooksValid(bytes_)) {
    throw EStorageError(stg::kNotCompoundFile, "not a compound file");
  }
  const char* header = bytes_.data();
  shift_ = LoadU16(header + kOffSectorShift);
  sector_size_ = 1u << shift_;
  mini_cutoff_ = LoadU32(header + kOffMiniStreamCutoff);
  first_mini_fat_ = LoadU32(header + kOffFirstMiniFatSector);
  sector_count_ = bytes_.size() > sector_size_
                      ? (bytes_.size() - sector_size_ + sector_size_ - 1) >> shift_
                      : 0;
  // Sector numbers are 32-bit; a larger file has bytes no chain can reach.
  sector_count_ = std::min<uint64_t>(sector_count_, uint64_t{kMaxRegularSector} + 1);
  stamps_.Resize(static_cast<size_t>(sector_count_));

  LoadFat(header);
  LoadDirectory(LoadU32(header + kOffFirstDirSector));
  BuildTree();
  TellBadNameLengths();
  root_ = std::make_unique<ReadStorage>(*this, 0);
}

void ReadFile::LoadFat(const char* header) {
  // The FAT sector numbers: 109 in the header, then a chain of DIFAT sectors whose last
  // slot links to the next. A header claiming more FAT sectors than the file has is
  // believed only as far as the file goes.
  const uint32_t stated = LoadU32(header + kOffNumFatSectors);
  uint64_t wanted = std::min<uint64_t>(stated, sector_count_);
  if (wanted < stated) {
    Warn("header", "names " + std::to_string(stated) + " FAT sectors, but the file holds only " +
                       std::to_string(sector_count_) + " sectors");
  }
  std::vector<uint32_t> fat_sectors;
  fat_sectors.reserve(static_cast<size_t>(std::min<uint64_t>(wanted, 1u << 16)));
  for (size_t i = 0; i < kHeaderDifatCount && fat_sectors.size() < wanted; ++i) {
    fat_sectors.push_back(LoadU32(header + kOffDifat + 4 * i));
  }
  const uint32_t per_difat = sector_size_ / 4 - 1;
  uint32_t next = LoadU32(header + kOffFirstDifatSector);
  stamps_.NewWalk();
  while (fat_sectors.size() < wanted && next < sector_count_) {
    if (!stamps_.Visit(next))
      Corrupt("sector chain loops (DIFAT) at sector " + std::to_string(next));
    uint64_t present = PresentBytes(next);
    const char* p = bytes_.data() + SectorOffset(next);
    for (uint32_t i = 0; i < per_difat && fat_sectors.size() < wanted; ++i) {
      fat_sectors.push_back(4 * (i + 1) <= present ? LoadU32(p + 4 * i) : kFreeSector);
    }
    next = 4 * (per_difat + 1) <= present ? LoadU32(p + 4 * per_difat) : kEndOfChain;
  }
  if (fat_sectors.size() < wanted) {
    Warn("DIFAT", "lists " + std::to_string(fat_sectors.size()) + " of the " +
                      std::to_string(wanted) + " FAT sectors; the chains in the others end");
  }

  // A FAT sector that is missing or cut short leaves its entries free, which ends the
  // chains that pass through them.
  const uint32_t per_fat = sector_size_ / 4;
  fat_.assign(fat_sectors.size() * per_fat, kFreeSector);
  for (size_t k = 0; k < fat_sectors.size(); ++k) {
    uint32_t sector = fat_sectors[k];
    if (sector >= sector_count_) {
      Warn("FAT sector " + std::to_string(k),
           "sector number " + std::to_string(sector) + " lies outside the file");
      continue;
    }
    uint64_t present = PresentBytes(sector);
    if (present < sector_size_) {
      Warn("sector " + std::to_string(sector), "FAT sector cut short by the end of the file");
    }
    std::memcpy(fat_.data() + k * per_fat, bytes_.data() + SectorOffset(sector),
                static_cast<size_t>(present & ~uint64_t{3}));
  }
}

template <class Visit>
void ReadFile::WalkRegularChain(uint32_t start, uint64_t limit, Visit&& visit) {
  const uint64_t bound = std::min<uint64_t>(fat_.size(), sector_count_);
  limit = std::min(limit, bound);
  stamps_.NewWalk();
  uint32_t sector = start;
  for (uint64_t walked = 0; walked < limit && sector < bound; ++walked) {
    if (!stamps_.Visit(sector)) Corrupt("sector chain loops at sector " + std::to_string(sector));
    visit(sector);
    sector = fat_[sector];
  }
}

std::vector<uint32_t> ReadFile::RegularChain(uint32_t start, uint64_t limit) {
  std::vector<uint32_t> chain;
  WalkRegularChain(start, limit, [&](uint32_t sector) { chain.push_back(sector); });
  return chain;
}

template <class Visit>
void ReadFile::WalkMiniChain(uint32_t start, uint64_t limit, Visit&& visit) {
  const uint64_t bound =
      std::min<uint64_t>(mini_fat_.size(), (mini_present_ + kMiniSectorSize - 1) >> 6);
  limit = std::min(limit, bound);
  mini_stamps_.NewWalk();
  uint32_t sector = start;
  for (uint64_t walked = 0; walked < limit && sector < bound; ++walked) {
    if (!mini_stamps_.Visit(sector)) {
      Corrupt("sector chain loops (mini FAT) at mini sector " + std::to_string(sector));
    }
    visit(sector);
    sector = mini_fat_[sector];
  }
}

void ReadFile::RegularExtents(uint32_t start, uint64_t size, uint64_t& present,
                              std::vector<Extent>& extents) {
  uint64_t needed = (size >> shift_) + ((size & (sector_size_ - 1)) != 0);
  extents.clear();
  present = 0;
  // The whole chain is walked (a loop raises wherever it is); the stream ends at a sector
  // cut by the end of the file.
  bool ended = false;
  WalkRegularChain(start, needed, [&](uint32_t sector) {
    if (ended) return;
    uint64_t bytes = PresentBytes(sector);
    if (bytes == 0) {
      ended = true;
      return;
    }
    AddExtent(extents, present, SectorOffset(sector), bytes);
    if (bytes < sector_size_) ended = true;
  });
  present = std::min(present, size);
}

void ReadFile::LoadDirectory(uint32_t first_sector) {
  std::vector<uint32_t> chain = RegularChain(first_sector, sector_count_);
  const uint32_t per_sector = sector_size_ / kDirEntrySize;
  entries_.reserve(chain.size() * per_sector);
  for (uint32_t sector : chain) {
    uint64_t present = PresentBytes(sector);
    if (present < sector_size_) {
      Warn("sector " + std::to_string(sector), "directory sector cut short by the end of the file");
    }
    const char* base = bytes_.data() + SectorOffset(sector);
    for (uint32_t i = 0; i < per_sector; ++i) {
      const auto id = static_cast<uint32_t>(entries_.size());
      DirEntry& entry = entries_.emplace_back();
      if ((i + 1) * kDirEntrySize > present) continue;  // cut by the end of the file
      const char* p = base + i * kDirEntrySize;
      entry.type = static_cast<uint8_t>(p[kOffEntryType]);
      // An entry of no known type is free space; a link to one is reported where the
      // tree is built.
      if (entry.type != kTypeStorage && entry.type != kTypeStream && entry.type != kTypeRoot) {
        entry.type = kTypeUnused;
        continue;
      }
      // The name length counts bytes with the terminator; a wrong one is ignored and the
      // name read up to its terminator.
      uint16_t length = LoadU16(p + kOffEntryNameLength);
      const bool length_valid = length >= 2 && length <= 64 && length % 2 == 0;
      size_t units = length_valid ? length / 2 - 1 : 32;
      static_assert(NameKey::kCapacity == 32, "the name field holds 32 units");
      std::memcpy(entry.name_units, p, sizeof entry.name_units);
      size_t name_length = 0;
#if defined(__SSE2__)
      // The first zero unit of the field, eight units a step.
      uint64_t zeros = 0;  // two bits a unit
      for (size_t k = 0; k < NameKey::kCapacity; k += 8) {
        const __m128i field = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * k));
        zeros |= uint64_t{static_cast<uint32_t>(
                     _mm_movemask_epi8(_mm_cmpeq_epi16(field, _mm_setzero_si128())))}
                 << (2 * k);
      }
      name_length = zeros != 0 ? static_cast<size_t>(std::countr_zero(zeros)) / 2 : units;
      name_length = std::min(name_length, units);
#else
      while (name_length < units && entry.name_units[name_length] != 0) ++name_length;
#endif
      entry.name_length = static_cast<uint8_t>(name_length);
      entry.key.AssignField(entry.name_units, entry.name_length);
      entry.left = LoadU32(p + kOffEntryLeft);
      entry.right = LoadU32(p + kOffEntryRight);
      entry.child = LoadU32(p + kOffEntryChild);
      entry.start = LoadU32(p + kOffEntryStart);
      entry.size = LoadU64(p + kOffEntrySize);
      if (!length_valid) bad_name_lengths_.push_back(id);
    }
  }
  if (entries_.empty() || entries_[0].type != kTypeRoot) {
    Corrupt("the directory of the compound file has no root entry");
  }
}

void ReadFile::BuildTree() {
  // Each storage's children are the in-order walk of its red-black tree. An entry may
  // belong to one place only: a link to an entry already placed (a loop, or two parents)
  // is cut, which also bounds the depth of the storage tree by the number of entries.
  const size_t count = entries_.size();
  child_spans_.assign(count, {});
  child_ids_.reserve(count);
  std::vector<uint32_t> kids;
  std::vector<bool> placed(count, false);
  placed[0] = true;
  auto usable = [&](uint32_t id) {
    return id < count && !placed[id] &&
           (entries_[id].type == kTypeStorage || entries_[id].type == kTypeStream);
  };
  std::vector<uint32_t> storages{0};
  std::vector<uint32_t> stack;
  while (!storages.empty()) {
    uint32_t parent = storages.back();
    storages.pop_back();
    kids.clear();
    uint32_t node = entries_[parent].child;
    stack.clear();
    // A link that is not the end marker and leads nowhere usable (out of range, to a free
    // entry, or back to an entry already placed) is cut where it stands.
    auto follow = [&](uint32_t from, uint32_t to, const char* link) {
      if (to != kNoStream && !usable(to)) {
        Warn(EntryText(from), std::string("the ") + link + " link to entry " + std::to_string(to) +
                                  " is cut (" +
                                  (to >= count  ? "no such entry"
                                   : placed[to] ? "the entry is reached twice"
                                                : "the entry is free or of no known type") +
                                  ")");
      }
      return to;
    };
    node = follow(parent, node, "child");
    while (true) {
      while (usable(node)) {
        placed[node] = true;
        stack.push_back(node);
        node = follow(node, entries_[node].left, "left");
      }
      if (stack.empty()) break;
      node = stack.back();
      stack.pop_back();
      kids.push_back(node);
      node = follow(node, entries_[node].right, "right");
    }
    // A sound tree walks out sorted already; sorting makes a damaged one list in the
    // same documented order, and lets lookups search by halves.
    auto by_key = [&](uint32_t a, uint32_t b) { return entries_[a].key < entries_[b].key; };
    if (!std::is_sorted(kids.begin(), kids.end(), by_key)) {
      std::stable_sort(kids.begin(), kids.end(), by_key);
    }
    // A sound tree cannot hold one name twice. In a damaged one only the first of two
    // elements with the same name and type can ever be opened by name; listing the other
    // would have callers open the first twice, and a file that repeats a storage name at
    // every level would make a walk or a copy double its work at each one.
    size_t kept = 0;
    for (size_t i = 0; i < kids.size(); ++i) {
      const DirEntry& entry = entries_[kids[i]];
      bool repeated = false;
      for (size_t j = kept; j-- > 0;) {
        const DirEntry& earlier = entries_[kids[j]];
        if (!(earlier.key == entry.key)) break;
        if (earlier.type == entry.type && earlier.name() == entry.name()) repeated = true;
      }
      if (repeated) {
        Warn(EntryText(kids[i]), "repeats the name of an element of the same storage; not read");
      } else {
        kids[kept++] = kids[i];
      }
    }
    kids.resize(kept);
    child_spans_[parent] = {child_ids_.size(), kids.size()};
    child_ids_.insert(child_ids_.end(), kids.begin(), kids.end());
    // Deeper levels are walked afterwards, so a dropped repeat claims nothing below it.
    for (uint32_t kid : kids) {
      if (entries_[kid].type == kTypeStorage) storages.push_back(kid);
    }
  }
}

void ReadFile::TellBadNameLengths() {
  // Only entries the tree reaches matter; free slots may hold anything.
  std::vector<bool> used(entries_.size(), false);
  for (uint32_t kid : child_ids_) used[kid] = true;
  for (uint32_t id : bad_name_lengths_) {
    if (!used[id]) continue;
    Warn(EntryText(id), "the name length is not valid; the name is read to its terminator");
  }
}

void ReadFile::LoadMiniStream() {
  if (mini_loaded_) return;
  mini_loaded_ = true;
  try {
    const DirEntry& root = entries_[0];
    RegularExtents(root.start, StreamSize(root), mini_present_, mini_extents_);
    // The mini FAT can never usefully hold more entries than the mini stream has sectors.
    uint64_t mini_sectors = (mini_present_ + kMiniSectorSize - 1) >> kMiniSectorShift;
    uint64_t per_fat = sector_size_ / 4;
    std::vector<uint32_t> chain =
        RegularChain(first_mini_fat_, (mini_sectors + per_fat - 1) / per_fat);
    mini_fat_.assign(chain.size() * per_fat, kFreeSector);
    for (size_t k = 0; k < chain.size(); ++k) {
      std::memcpy(mini_fat_.data() + k * per_fat, bytes_.data() + SectorOffset(chain[k]),
                  static_cast<size_t>(PresentBytes(chain[k]) & ~uint64_t{3}));
    }
    mini_stamps_.Resize(mini_fat_.size());
  } catch (const EStorageError& error) {
    mini_error_ = error.Message();
    Warn("mini stream", error.Message() + "; the small streams cannot be read");
    mini_fat_.clear();
    mini_extents_.clear();
    mini_present_ = 0;
  }
}

std::unique_ptr<Stream> ReadFile::OpenStreamEntry(uint32_t id) {
  const DirEntry& entry = entries_[id];
  uint64_t size = StreamSize(entry);
  // Gathered in a list the file keeps, so that opening a stream in one piece allocates
  // nothing for its pieces.
  std::vector<Extent>& extents = open_extents_;
  extents.clear();
  uint64_t present = 0;
  if (size >= mini_cutoff_) {
    RegularExtents(entry.start, size, present, extents);
  } else if (size > 0) {
    LoadMiniStream();
    if (mini_error_) Corrupt(*mini_error_);
    bool ended = false;
    const Extent* last_piece = nullptr;
    WalkMiniChain(entry.start, (size + kMiniSectorSize - 1) >> 6, [&](uint32_t mini) {
      if (ended) return;
      // Find the piece of the mini stream holding this mini sector; a mini sector never
      // straddles two regular sectors, but one cut by the end of the file is short.
      uint64_t offset = uint64_t{mini} << kMiniSectorShift;
      // A stream's mini sectors mostly follow each other, in the piece of the one before.
      const Extent* piece = last_piece;
      if (piece == nullptr || offset < piece->stream_offset ||
          offset - piece->stream_offset >= piece->length) {
        auto it =
            std::upper_bound(mini_extents_.begin(), mini_extents_.end(), offset,
                             [](uint64_t pos, const Extent& e) { return pos < e.stream_offset; });
        piece = it == mini_extents_.begin() ? nullptr : &*(it - 1);
        last_piece = piece;
      }
      if (piece == nullptr || offset - piece->stream_offset >= piece->length) {
        ended = true;
        return;
      }
      uint64_t inside = offset - piece->stream_offset;
      uint64_t bytes = std::min<uint64_t>(kMiniSectorSize, piece->length - inside);
      bytes = std::min(bytes, mini_present_ - offset);
      AddExtent(extents, present, piece->file_offset + inside, bytes);
      if (bytes < kMiniSectorSize) ended = true;
    });
    present = std::min(present, size);
  }
  if (present < size && short_streams_.insert(id).second) {
    Warn(EntryText(id), "only " + std::to_string(present) + " of its " + std::to_string(size) +
                            " bytes are in the file (the sector chain ends early)");
  }
  return std::make_unique<ReadStream>(bytes_.data(), extents, present);
}

// --- ReadStorage -----------------------------------------------------------------------

std::u16string ReadStorage::Name() const { return std::u16string(file_.Entry(id_).name()); }

std::vector<ElementInfo> ReadStorage::EnumElements() const {
  std::vector<ElementInfo> out;
  for (const ElementRef& element : ListElements()) {
    out.push_back({std::u16string(element.name), element.type, element.size});
  }
  return out;
}

std::vector<ElementRef> ReadStorage::ListElements() const {
  // The names point into the directory entries, which live as long as the file.
  std::vector<ElementRef> out;
  const std::span<const uint32_t> kids = file_.Children(id_);
  out.reserve(kids.size());
  for (uint32_t id : kids) {
    const DirEntry& entry = file_.Entry(id);
    if (entry.type == kTypeStorage) {
      out.push_back({entry.name(), ElementType::kStorage, 0});
    } else {
      out.push_back({entry.name(), ElementType::kStream,
                     file_.IsVersion3() ? (entry.size & 0xFFFFFFFFu) : entry.size});
    }
  }
  return out;
}

uint32_t ReadStorage::FindChild(const std::u16string& name, uint8_t type) const {
  const std::span<const uint32_t> kids = file_.Children(id_);
  NameKey key;
  uint32_t found = kNoStream;
  if (key.Assign(name)) {
    auto key_of = [&](size_t index) -> const NameKey& { return file_.Entry(kids[index]).key; };
    size_t first = next_guess_;
    // The guess stands when it holds the key and no neighbour does, which is every lookup
    // of a sound file opened in order; otherwise search by halves.
    if (!(first < kids.size() && key_of(first) == key &&
          (first == 0 || !(key_of(first - 1) == key)))) {
      first = static_cast<size_t>(
          std::lower_bound(kids.begin(), kids.end(), key,
                           [&](uint32_t id, const NameKey& k) { return file_.Entry(id).key < k; }) -
          kids.begin());
    }
    // Names compare without case; prefer the exact spelling when a damaged file has both.
    for (size_t i = first; i < kids.size() && key_of(i) == key; ++i) {
      const DirEntry& entry = file_.Entry(kids[i]);
      if (entry.type != type) continue;
      if (entry.name() == name) {
        found = kids[i];
        next_guess_ = i + 1;
        break;
      }
      if (found == kNoStream) {
        found = kids[i];
        next_guess_ = i + 1;
      }
    }
  }
  if (found == kNoStream) {
    throw EStorageError(stg::kFileNotFound, "no such element \"" + Utf16ToUtf8(name) + "\"");
  }
  return found;
}

uint32_t ReadStorage::ListedChild(size_t index, std::u16string_view name, uint8_t type) const {
  const std::span<const uint32_t> kids = file_.Children(id_);
  if (index < kids.size()) {
    const DirEntry& entry = file_.Entry(kids[index]);
    if (entry.type == type && entry.name_length == name.size() &&
        std::memcmp(entry.name_units, name.data(), 2 * name.size()) == 0) {
      return kids[index];
    }
  }
  return FindChild(std::u16string(name), type);
}

std::unique_ptr<Storage> ReadStorage::OpenStorageAt(size_t index, std::u16string_view name) {
  return std::make_unique<ReadStorage>(file_, ListedChild(index, name, kTypeStorage));
}

std::unique_ptr<Stream> ReadStorage::OpenStreamAt(size_t index, std::u16string_view name) {
  return file_.OpenStreamEntry(ListedChild(index, name, kTypeStream));
}

std::unique_ptr<Storage> ReadStorage::OpenStorage(const std::u16string& name) {
  return std::make_unique<ReadStorage>(file_, FindChild(name, kTypeStorage));
}

std::unique_ptr<Stream> ReadStorage::OpenStream(const std::u16string& name) {
  return file_.OpenStreamEntry(FindChild(name, kTypeStream));
}

}  // namespace

std::unique_ptr<CompoundFile> CompoundFile::OpenMemory(std::string bytes) {
  return std::make_unique<ReadFile>(std::move(bytes));
}

std::unique_ptr<CompoundFile> CompoundFile::OpenView(std::string_view bytes) {
  return std::make_unique<ReadFile>(bytes);
}

std::unique_ptr<CompoundFile> CompoundFile::OpenFile(const std::string& file_name) {
  std::string bytes;
  try {
    bytes = ReadWholeFile(file_name);
  } catch (const EFOpenError& error) {
    throw EStorageError(FileExists(file_name) ? stg::kAccessDenied : stg::kFileNotFound,
                        error.Message());
  }
  return OpenMemory(std::move(bytes));
}

}  // namespace kx::cfb
