// Compound files (the Compound File Binary format): the structured storage that .msg
// files are made of. Read versions 3 and 4; write version 3.
//
// A CompoundFile owns everything; Storage and Stream objects it hands out refer into it
// and must not outlive it. Failures raise EStorageError with a code and a clear text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../exception.h"
#include "../load_warnings.h"
#include "../stream.h"

namespace kx::cfb {

class CompoundFile;
class Storage;

enum class ElementType : uint8_t { kStorage = 1, kStream = 2 };

struct ElementInfo {
  std::u16string name;
  ElementType type;
  uint64_t size;  // 0 for storages
};

// The same without a copy of the name (see Storage::ListElements).
struct ElementRef {
  std::u16string_view name;
  ElementType type;
  uint64_t size;  // 0 for storages
};

// An open stream element: a byte sequence with a position.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual uint64_t Size() const = 0;
  // Reads up to `count` bytes at the position; returns how many were read.
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes at the position, growing the stream (raises on a read-only file).
  virtual void Write(const void* buffer, size_t count) = 0;
  virtual void Seek(uint64_t position) = 0;
  virtual uint64_t Position() const = 0;
  // The whole stream content, read in one pass.
  virtual std::string ReadAll() = 0;
  // Appends up to `count` bytes from the position to `out`; returns how many were read.
  virtual size_t AppendTo(std::string& out, size_t count);
  // Copies `count` bytes from the position into `destination`; returns bytes copied.
  uint64_t CopyTo(Stream& destination, uint64_t count);
  // The whole content when it lies in one piece of the file's bytes (valid while the
  // compound file lives and the stream is not written); nullptr otherwise.
  virtual const char* ContiguousData() const { return nullptr; }
  // Makes `bytes` the whole content of the stream. A stream of a created file takes them
  // without a copy: the caller keeps them alive and unchanged until the file is committed
  // (writing to the stream again copies them first). Others copy them.
  virtual void Assign(std::string_view bytes);
};

// An open storage element (or the root).
class Storage {
 public:
  virtual ~Storage() = default;
  virtual std::u16string Name() const = 0;
  // The children in directory-tree order (shorter names first, then by upper-case
  // comparison), the same on every run. Each name is listed once per element type, even
  // where a damaged directory holds it twice (only the first could be opened by name).
  virtual std::vector<ElementInfo> EnumElements() const = 0;
  // The same listing without copying the names, for walks over many elements. The names
  // stay valid while the storage lives and is neither listed again nor changed.
  virtual std::vector<ElementRef> ListElements() const;
  // Raise EStorageError (kFileNotFound) when there is no such child.
  virtual std::unique_ptr<Storage> OpenStorage(const std::u16string& name) = 0;
  virtual std::unique_ptr<Stream> OpenStream(const std::u16string& name) = 0;
  // The same for the child that EnumElements listed at `index` under `name`, for callers
  // that walk the listing: a file being read opens it without searching for the name.
  // A child that is not there any more is looked up by name.
  virtual std::unique_ptr<Storage> OpenStorageAt(size_t index, std::u16string_view name);
  virtual std::unique_ptr<Stream> OpenStreamAt(size_t index, std::u16string_view name);
  // Create (or replace) a child.
  virtual std::unique_ptr<Storage> CreateStorage(const std::u16string& name) = 0;
  virtual std::unique_ptr<Stream> CreateStream(const std::u16string& name) = 0;
  // Copies every element below this storage into `destination`.
  void CopyTo(Storage& destination);

 private:
  // What ListElements hands out views of, where a storage has no names of its own to
  // point into.
  mutable std::vector<ElementInfo> listed_;
};

class CompoundFile {
 public:
  virtual ~CompoundFile() = default;

  // True when the file exists and starts with a valid compound-file header.
  static bool IsCompoundFile(const std::string& file_name);
  static bool IsCompoundData(std::string_view bytes);

  // Read-only root over a file (read into memory once) or over bytes. A header that is
  // not a compound file's raises EStorageError (stg::kNotCompoundFile); so does a damaged
  // FAT or directory that leaves nothing to read. Damage further down shows when the
  // element concerned is opened: a sector chain that loops raises, a chain that ends
  // early or runs past the end of the file gives a shorter stream.
  static std::unique_ptr<CompoundFile> OpenFile(const std::string& file_name);
  static std::unique_ptr<CompoundFile> OpenMemory(std::string bytes);
  // The same over bytes the caller keeps alive and unchanged for as long as the file and
  // everything opened from it live; nothing is copied.
  static std::unique_ptr<CompoundFile> OpenView(std::string_view bytes);
  // A new empty compound file, written to the path (replacing a file there) on Commit,
  // or kept in memory.
  static std::unique_ptr<CompoundFile> CreateFile(const std::string& file_name);
  static std::unique_ptr<CompoundFile> CreateMemory();

  virtual Storage& Root() = 0;
  // What reading has found damaged and worked around so far (the FAT, the directory and
  // its tree when the file was opened; each stream when it was opened). A sound file has
  // none; a created file never has any.
  virtual const LoadWarnings& Warnings() const;
  // Writes a created file out (to its path, or to the bytes Bytes() returns).
  virtual void Commit() = 0;
  // The bytes of a file made in memory, as of the last Commit.
  virtual const std::string& Bytes() const = 0;
  // Writes the file as it stands to `destination` at its position, without keeping a
  // copy of its own (a created file; others write their bytes).
  virtual void CommitTo(TStream& destination);
};

// A kx::TStream over an open compound-file stream (read, seek; write when writable).
class StreamAdapter : public TStream {
 public:
  explicit StreamAdapter(Stream& stream) : stream_(stream) {}
  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() const override { return static_cast<int64_t>(stream_.Size()); }
  const char* Data() const override;
  size_t AppendTo(std::string& out, size_t count) override;

 private:
  Stream& stream_;
};

}  // namespace kx::cfb
