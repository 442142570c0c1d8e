// Writing compound files: a tree of storages and streams kept in memory and laid out as a
// version 3 file (512-byte sectors) on Commit.
//
// Layout of a written file, in sector order: FAT sectors, DIFAT sectors, directory, mini
// FAT, mini stream, then every regular stream in directory order, each in one contiguous
// run so that readers copy it in one piece. Streams under 4096 bytes live in the mini
// stream. Each storage's children form a balanced binary tree coloured as a valid
// red-black tree.
#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/cfb/cfb.h"
#include "platform/cfb/cfb_format.h"

namespace kx::cfb {

namespace {

using namespace format;

constexpr uint32_t kShift = 9;
constexpr uint32_t kSectorSize = 1u << kShift;
constexpr uint32_t kIdsPerSector = kSectorSize / 4;
constexpr uint32_t kEntriesPerSector = kSectorSize / kDirEntrySize;

struct Node {
  std::u16string name;
  ElementType type = ElementType::kStorage;
  // Streams: the content, either owned or (Assign) borrowed from the caller until the
  // file is committed.
  std::string data;
  std::string_view borrowed;
  bool is_borrowed = false;
  // Storages: children sorted in directory order. Shared so that a Storage or Stream
  // handed out earlier stays usable (detached) when its element is replaced.
  std::vector<std::shared_ptr<Node>> children;

  std::string_view Content() const { return is_borrowed ? borrowed : std::string_view(data); }
  // Turns borrowed content into owned content before it is changed.
  void Own() {
    if (!is_borrowed) return;
    data.assign(borrowed);
    borrowed = {};
    is_borrowed = false;
  }

  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Storages copied from a hostile file may nest as deep as it has entries; letting each
  // node free its children in turn could exhaust the stack, so the tree is taken apart
  // with a list instead.
  ~Node() {
    std::vector<std::shared_ptr<Node>> doomed = std::move(children);
    while (!doomed.empty()) {
      std::shared_ptr<Node> node = std::move(doomed.back());
      doomed.pop_back();
      if (node.use_count() == 1) {
        for (auto& child : node->children) doomed.push_back(std::move(child));
        node->children.clear();
      }
    }
  }
};

void CheckName(const std::u16string& name) {
  if (name.empty() || name.size() > kMaxNameChars) {
    throw EStorageError(stg::kInvalidName,
                        "invalid element name (1 to 31 UTF-16 characters are allowed)");
  }
}

class WriteStream final : public Stream {
 public:
  explicit WriteStream(std::shared_ptr<Node> node) : node_(std::move(node)) {}

  uint64_t Size() const override { return node_->Content().size(); }
  uint64_t Position() const override { return position_; }
  void Seek(uint64_t position) override { position_ = position; }

  size_t Read(void* buffer, size_t count) override {
    const std::string_view data = node_->Content();
    if (position_ >= data.size() || count == 0) return 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(count, data.size() - position_));
    std::memcpy(buffer, data.data() + position_, n);
    position_ += n;
    return n;
  }

  void Write(const void* buffer, size_t count) override {
    if (count == 0) return;
    node_->Own();
    std::string& data = node_->data;
    uint64_t end = position_ + count;
    if (end > data.max_size()) {
      throw EStorageError(stg::kMediumFull, "the stream cannot grow that large");
    }
    if (position_ == data.size()) {
      data.append(static_cast<const char*>(buffer), count);  // the common case
    } else {
      if (end > data.size()) data.resize(static_cast<size_t>(end));  // a gap reads as zeros
      std::memcpy(data.data() + position_, buffer, count);
    }
    position_ = end;
  }

  std::string ReadAll() override {
    const std::string_view data = node_->Content();
    position_ = data.size();
    return std::string(data);
  }

  const char* ContiguousData() const override {
    return node_->is_borrowed ? node_->borrowed.data() : node_->data.data();
  }

  void Assign(std::string_view bytes) override {
    if (Size() > 0) {
      throw EStorageError(stg::kInvalidFunction, "only an empty stream can be assigned");
    }
    node_->borrowed = bytes;
    node_->is_borrowed = true;
    position_ = bytes.size();
  }

 private:
  std::shared_ptr<Node> node_;
  uint64_t position_ = 0;
};

class WriteStorage final : public Storage {
 public:
  explicit WriteStorage(std::shared_ptr<Node> node) : node_(std::move(node)) {}

  std::u16string Name() const override { return node_->name; }

  std::vector<ElementInfo> EnumElements() const override {
    std::vector<ElementInfo> out;
    out.reserve(node_->children.size());
    for (const auto& child : node_->children) {
      out.push_back({child->name, child->type,
                     child->type == ElementType::kStream ? child->Content().size() : 0});
    }
    return out;
  }

  std::unique_ptr<Storage> OpenStorage(const std::u16string& name) override {
    return std::make_unique<WriteStorage>(Find(name, ElementType::kStorage));
  }
  std::unique_ptr<Stream> OpenStream(const std::u16string& name) override {
    return std::make_unique<WriteStream>(Find(name, ElementType::kStream));
  }
  std::unique_ptr<Storage> CreateStorage(const std::u16string& name) override {
    return std::make_unique<WriteStorage>(Create(name, ElementType::kStorage));
  }
  std::unique_ptr<Stream> CreateStream(const std::u16string& name) override {
    return std::make_unique<WriteStream>(Create(name, ElementType::kStream));
  }

 private:
  std::vector<std::shared_ptr<Node>>::iterator LowerBound(const std::u16string& name) {
    return std::lower_bound(node_->children.begin(), node_->children.end(), name,
                            [](const std::shared_ptr<Node>& node, const std::u16string& n) {
                              return CompareNames(node->name, n) < 0;
                            });
  }

  std::shared_ptr<Node> Find(const std::u16string& name, ElementType type) {
    auto it = LowerBound(name);
    if (it == node_->children.end() || CompareNames((*it)->name, name) != 0 ||
        (*it)->type != type) {
      throw EStorageError(stg::kFileNotFound, "no such element");
    }
    return *it;
  }

  // Names are unique without regard to case, as in every compound file: creating "ABC"
  // replaces "abc".
  std::shared_ptr<Node> Create(const std::u16string& name, ElementType type) {
    CheckName(name);
    auto node = std::make_shared<Node>();
    node->name = name;
    node->type = type;
    auto it = LowerBound(name);
    if (it != node_->children.end() && CompareNames((*it)->name, name) == 0) {
      *it = node;
    } else {
      node_->children.insert(it, node);
    }
    return node;
  }

  std::shared_ptr<Node> node_;
};

// --- Serialising -----------------------------------------------------------------------

struct OutEntry {
  const Node* node;
  uint8_t type;
  uint8_t color = kBlack;
  uint32_t left = kNoStream;
  uint32_t right = kNoStream;
  uint32_t child = kNoStream;
  uint32_t start = kEndOfChain;
  uint64_t size = 0;
};

// Links ids[lo, hi) (already in name order) into a balanced tree and returns its root.
// Splitting at the middle leaves every missing child at the deepest or the next-deepest
// level, so colouring the nodes of the deepest level red (when it is not the root's)
// gives each path the same number of black nodes and no red node a red child.
uint32_t LinkBalanced(std::vector<OutEntry>& entries, const std::vector<uint32_t>& ids, size_t lo,
                      size_t hi, int depth, int deepest) {
  if (lo >= hi) return kNoStream;
  size_t mid = lo + (hi - lo) / 2;
  OutEntry& entry = entries[ids[mid]];
  entry.color = (depth == deepest && depth > 0) ? kRed : kBlack;
  uint32_t left = LinkBalanced(entries, ids, lo, mid, depth + 1, deepest);
  uint32_t right = LinkBalanced(entries, ids, mid + 1, hi, depth + 1, deepest);
  entries[ids[mid]].left = left;
  entries[ids[mid]].right = right;
  return ids[mid];
}

int DeepestLevel(size_t count) {
  int level = -1;
  while (count > 0) {
    count >>= 1;
    ++level;
  }
  return level;  // floor(log2(count)) for count >= 1
}

const std::u16string kRootName = u"Root Entry";

uint64_t SectorsFor(uint64_t bytes, uint32_t unit) { return (bytes + unit - 1) / unit; }

// Where a serialised file goes: bytes appended in order.
class Sink {
 public:
  virtual ~Sink() = default;
  // The whole size, told once before the first Append.
  virtual void Expect(uint64_t /*total*/) {}
  virtual void Append(std::string_view bytes) = 0;
};

class StringSink final : public Sink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void Expect(uint64_t total) override { out_.reserve(static_cast<size_t>(total)); }
  void Append(std::string_view bytes) override { out_.append(bytes); }

 private:
  std::string& out_;
};

class StreamSink final : public Sink {
 public:
  explicit StreamSink(TStream& out) : out_(out) {}
  void Expect(uint64_t total) override {
    // A memory stream that is appended to is given its room at once, so that the large
    // streams are copied into it once and never moved by its growth.
    if (auto* memory = dynamic_cast<TMemoryStream*>(&out_)) {
      const int64_t position = memory->Position();
      if (position == memory->Size()) memory->Reserve(static_cast<uint64_t>(position) + total);
    }
  }
  void Append(std::string_view bytes) override { out_.Write(bytes.data(), bytes.size()); }

 private:
  TStream& out_;
};

void Serialise(const Node& root, Sink& sink) {
  // Directory entries, breadth first; the children of one storage get consecutive ids.
  std::vector<OutEntry> entries;
  entries.push_back({&root, kTypeRoot});
  for (size_t i = 0; i < entries.size(); ++i) {
    const Node* node = entries[i].node;
    if (node->type != ElementType::kStorage || node->children.empty()) continue;
    std::vector<uint32_t> ids;
    ids.reserve(node->children.size());
    for (const auto& child : node->children) {
      ids.push_back(static_cast<uint32_t>(entries.size()));
      uint8_t type = child->type == ElementType::kStorage ? kTypeStorage : kTypeStream;
      entries.push_back({child.get(), type});
    }
    int deepest = DeepestLevel(ids.size());
    entries[i].child = LinkBalanced(entries, ids, 0, ids.size(), 0, deepest);
  }

  // Where the stream bytes go.
  uint64_t mini_sectors = 0;
  uint64_t regular_data_sectors = 0;
  for (OutEntry& entry : entries) {
    if (entry.type != kTypeStream) {
      if (entry.type == kTypeStorage) entry.start = 0;
      continue;
    }
    entry.size = entry.node->Content().size();
    if (entry.size == 0) continue;
    if (entry.size < kMiniStreamCutoff) {
      entry.start = static_cast<uint32_t>(mini_sectors);
      mini_sectors += SectorsFor(entry.size, kMiniSectorSize);
    } else {
      regular_data_sectors += SectorsFor(entry.size, kSectorSize);
    }
  }
  const uint64_t dir_sectors = SectorsFor(entries.size(), kEntriesPerSector);
  const uint64_t mini_fat_sectors = SectorsFor(mini_sectors, kIdsPerSector);
  const uint64_t mini_stream_bytes = mini_sectors * kMiniSectorSize;
  const uint64_t mini_stream_sectors = SectorsFor(mini_stream_bytes, kSectorSize);
  const uint64_t content =
      dir_sectors + mini_fat_sectors + mini_stream_sectors + regular_data_sectors;

  // The FAT covers itself and the DIFAT too: grow both until they fit.
  uint64_t fat_sectors = 1;
  uint64_t difat_sectors = 0;
  while (true) {
    uint64_t total = content + fat_sectors + difat_sectors;
    uint64_t need_fat = SectorsFor(total, kIdsPerSector);
    uint64_t need_difat = need_fat > kHeaderDifatCount
                              ? SectorsFor(need_fat - kHeaderDifatCount, kIdsPerSector - 1)
                              : 0;
    if (need_fat <= fat_sectors && need_difat <= difat_sectors) break;
    fat_sectors = std::max(fat_sectors, need_fat);
    difat_sectors = std::max(difat_sectors, need_difat);
  }
  const uint64_t total_sectors = content + fat_sectors + difat_sectors;
  if (total_sectors > kMaxRegularSector) {
    throw EStorageError(stg::kMediumFull, "the compound file would be too large");
  }

  const uint32_t first_fat = 0;
  const uint32_t first_difat = static_cast<uint32_t>(fat_sectors);
  const uint32_t first_dir = static_cast<uint32_t>(first_difat + difat_sectors);
  const uint32_t first_mini_fat = static_cast<uint32_t>(first_dir + dir_sectors);
  const uint32_t first_mini_stream = static_cast<uint32_t>(first_mini_fat + mini_fat_sectors);
  const uint32_t first_data = static_cast<uint32_t>(first_mini_stream + mini_stream_sectors);

  std::vector<uint32_t> fat(static_cast<size_t>(fat_sectors * kIdsPerSector), kFreeSector);
  auto chain = [&](uint32_t first, uint64_t count) {
    for (uint64_t k = 0; k < count; ++k) {
      fat[first + k] = k + 1 < count ? static_cast<uint32_t>(first + k + 1) : kEndOfChain;
    }
  };
  for (uint64_t k = 0; k < fat_sectors; ++k) fat[first_fat + k] = kFatSector;
  for (uint64_t k = 0; k < difat_sectors; ++k) fat[first_difat + k] = kDifatSector;
  chain(first_dir, dir_sectors);
  chain(first_mini_fat, mini_fat_sectors);
  chain(first_mini_stream, mini_stream_sectors);

  // Small streams into the mini stream, each linked through consecutive mini sectors;
  // regular streams get consecutive sectors after it, in directory order.
  std::vector<uint32_t> mini_fat(static_cast<size_t>(mini_fat_sectors * kIdsPerSector),
                                 kFreeSector);
  std::string mini_stream(static_cast<size_t>(mini_stream_sectors * kSectorSize), '\0');
  uint32_t next_data = first_data;
  for (OutEntry& entry : entries) {
    if (entry.type != kTypeStream || entry.size == 0) continue;
    const std::string_view data = entry.node->Content();
    if (entry.size < kMiniStreamCutoff) {
      std::memcpy(mini_stream.data() + uint64_t{entry.start} * kMiniSectorSize, data.data(),
                  data.size());
      uint64_t count = SectorsFor(entry.size, kMiniSectorSize);
      for (uint64_t k = 0; k < count; ++k) {
        mini_fat[entry.start + k] =
            k + 1 < count ? static_cast<uint32_t>(entry.start + k + 1) : kEndOfChain;
      }
    } else {
      uint64_t count = SectorsFor(entry.size, kSectorSize);
      entry.start = next_data;
      chain(next_data, count);
      next_data += static_cast<uint32_t>(count);
    }
  }
  entries[0].start = mini_stream_sectors ? first_mini_stream : kEndOfChain;
  entries[0].size = mini_stream_bytes;

  // The file is appended front to back, so every byte is written once (a big stream is
  // one copy, or one write to a file) and no page is zeroed first. The metadata before the
  // streams is gathered in one piece.
  sink.Expect(kHeaderSize + total_sectors * kSectorSize);
  std::string out;

  char header[kHeaderSize] = {};
  std::memcpy(header, kSignature, sizeof kSignature);
  StoreU16(header + kOffMinorVersion, 0x003E);
  StoreU16(header + kOffMajorVersion, 3);
  StoreU16(header + kOffByteOrder, 0xFFFE);
  StoreU16(header + kOffSectorShift, kShift);
  StoreU16(header + kOffMiniSectorShift, kMiniSectorShift);
  StoreU32(header + kOffNumDirSectors, 0);
  StoreU32(header + kOffNumFatSectors, static_cast<uint32_t>(fat_sectors));
  StoreU32(header + kOffFirstDirSector, first_dir);
  StoreU32(header + kOffMiniStreamCutoff, kMiniStreamCutoff);
  StoreU32(header + kOffFirstMiniFatSector, mini_fat_sectors ? first_mini_fat : kEndOfChain);
  StoreU32(header + kOffNumMiniFatSectors, static_cast<uint32_t>(mini_fat_sectors));
  StoreU32(header + kOffFirstDifatSector, difat_sectors ? first_difat : kEndOfChain);
  StoreU32(header + kOffNumDifatSectors, static_cast<uint32_t>(difat_sectors));
  // The first 109 FAT sector numbers live in the header, the rest in DIFAT sectors of 127
  // numbers and a link each.
  for (size_t i = 0; i < kHeaderDifatCount; ++i) {
    StoreU32(header + kOffDifat + 4 * i,
             i < fat_sectors ? static_cast<uint32_t>(first_fat + i) : kFreeSector);
  }
  out.append(header, kHeaderSize);

  out.append(reinterpret_cast<const char*>(fat.data()), fat.size() * 4);

  std::vector<uint32_t> difat(static_cast<size_t>(difat_sectors * kIdsPerSector), kFreeSector);
  uint64_t fat_index = kHeaderDifatCount;
  for (uint64_t d = 0; d < difat_sectors; ++d) {
    uint32_t* slots = difat.data() + d * kIdsPerSector;
    for (uint32_t k = 0; k + 1 < kIdsPerSector && fat_index < fat_sectors; ++k, ++fat_index) {
      slots[k] = static_cast<uint32_t>(first_fat + fat_index);
    }
    slots[kIdsPerSector - 1] =
        d + 1 < difat_sectors ? static_cast<uint32_t>(first_difat + d + 1) : kEndOfChain;
  }
  out.append(reinterpret_cast<const char*>(difat.data()), difat.size() * 4);

  // Directory; the unused slots of its last sector are free entries without links.
  std::string dir(static_cast<size_t>(dir_sectors * kSectorSize), '\0');
  for (uint64_t i = 0; i < dir_sectors * kEntriesPerSector; ++i) {
    char* p = dir.data() + i * kDirEntrySize;
    if (i >= entries.size()) {
      StoreU32(p + kOffEntryLeft, kNoStream);
      StoreU32(p + kOffEntryRight, kNoStream);
      StoreU32(p + kOffEntryChild, kNoStream);
      continue;
    }
    const OutEntry& entry = entries[i];
    const std::u16string& name = entry.type == kTypeRoot ? kRootName : entry.node->name;
    for (size_t k = 0; k < name.size(); ++k) StoreU16(p + 2 * k, name[k]);
    StoreU16(p + kOffEntryNameLength, static_cast<uint16_t>((name.size() + 1) * 2));
    p[kOffEntryType] = static_cast<char>(entry.type);
    p[kOffEntryColor] = static_cast<char>(entry.color);
    StoreU32(p + kOffEntryLeft, entry.left);
    StoreU32(p + kOffEntryRight, entry.right);
    StoreU32(p + kOffEntryChild, entry.child);
    StoreU32(p + kOffEntryStart, entry.type == kTypeStorage ? 0 : entry.start);
    StoreU64(p + kOffEntrySize, entry.size);
  }
  out += dir;

  out.append(reinterpret_cast<const char*>(mini_fat.data()), mini_fat.size() * 4);
  out += mini_stream;
  sink.Append(out);
  static constexpr char kZeros[kSectorSize] = {};
  for (const OutEntry& entry : entries) {
    if (entry.type != kTypeStream || entry.size < kMiniStreamCutoff) continue;
    const std::string_view data = entry.node->Content();
    sink.Append(data);
    const auto padding =
        static_cast<size_t>(SectorsFor(data.size(), kSectorSize) * kSectorSize - data.size());
    sink.Append(std::string_view(kZeros, padding));
  }
}

class WriteFile final : public CompoundFile {
 public:
  WriteFile(std::string file_name, bool in_memory)
      : file_name_(std::move(file_name)),
        in_memory_(in_memory),
        root_node_(std::make_shared<Node>()) {
    root_node_->name = u"Root Entry";
    root_ = std::make_unique<WriteStorage>(root_node_);
  }

  Storage& Root() override { return *root_; }

  void Commit() override {
    if (in_memory_) {
      std::string bytes;
      StringSink sink(bytes);
      Serialise(*root_node_, sink);
      bytes_ = std::move(bytes);
      return;
    }
    try {
      TFileStream file(file_name_, FileMode::kCreate);
      StreamSink sink(file);
      Serialise(*root_node_, sink);
    } catch (const EFCreateError& error) {
      throw EStorageError(stg::kAccessDenied, error.Message());
    } catch (const EWriteError& error) {
      throw EStorageError(stg::kWriteFault, error.Message());
    }
  }

  const std::string& Bytes() const override { return bytes_; }

  void CommitTo(TStream& destination) override {
    StreamSink sink(destination);
    Serialise(*root_node_, sink);
  }

 private:
  std::string file_name_;
  bool in_memory_;
  std::shared_ptr<Node> root_node_;
  std::unique_ptr<WriteStorage> root_;
  std::string bytes_;
};

}  // namespace

std::unique_ptr<CompoundFile> CompoundFile::CreateFile(const std::string& file_name) {
  auto file = std::make_unique<WriteFile>(file_name, false);
  // Like creating a document file: the path holds a valid, empty compound file at once,
  // and a path that cannot be written fails here rather than at the end.
  file->Commit();
  return file;
}

std::unique_ptr<CompoundFile> CompoundFile::CreateMemory() {
  auto file = std::make_unique<WriteFile>(std::string(), true);
  file->Commit();
  return file;
}

}  // namespace kx::cfb
