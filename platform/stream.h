// Byte streams: the one abstraction through which readers take their input and writers
// give their output. Reads past the end return fewer bytes and never throw.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kx {

enum class SeekOrigin { kBegin, kCurrent, kEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Reads up to `count` bytes; returns how many were read (0 at the end).
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes all `count` bytes or raises EWriteError.
  virtual void Write(const void* buffer, size_t count) = 0;
  // Moves the position; it is clamped at 0 below and may lie past the end. Returns it.
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual int64_t Size() const = 0;

  // Memory-backed streams expose their bytes so readers can parse without copying;
  // nullptr for streams that are not contiguous in memory.
  virtual const char* Data() const { return nullptr; }

  int64_t Position() { return Seek(0, SeekOrigin::kCurrent); }
  void SetPosition(int64_t position) { Seek(position, SeekOrigin::kBegin); }
  // Bytes between the position and the end (0 when the position is past the end).
  int64_t Remaining();

  // Reads at most `count` bytes, never more than remain: a size field of 4 GB over a
  // 100-byte stream allocates 100 bytes.
  std::string ReadBytes(int64_t count);
  // Appends up to `count` bytes from the position to `out`; returns how many. A stream
  // whose bytes lie in pieces in memory overrides it to append them piece by piece rather
  // than read them into a zeroed buffer.
  virtual size_t AppendTo(std::string& out, size_t count);
  // Everything from the position to the end.
  std::string ReadRest() { return ReadBytes(Remaining()); }
  void WriteBytes(std::string_view bytes) { Write(bytes.data(), bytes.size()); }

  // Little-endian integers; a short read fills the missing high bytes with 0.
  uint8_t ReadU8();
  uint16_t ReadU16();
  uint32_t ReadU32();
  uint64_t ReadU64();

  // Copies `count` bytes (or up to the end of `source`) from `source` at its position;
  // returns the number copied.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// A growable stream over bytes it owns.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}

  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  const char* Data() const override { return bytes_.data(); }

  const std::string& Bytes() const { return bytes_; }
  // Hands the bytes out and leaves the stream empty.
  std::string TakeBytes();
  void SetSize(int64_t size);
  void Clear();
  // Room for `capacity` bytes in all, so that writing up to there never moves the bytes.
  void Reserve(uint64_t capacity) { bytes_.reserve(static_cast<size_t>(capacity)); }

 private:
  std::string bytes_;
  int64_t position_ = 0;
};

// A read-only stream over bytes owned by someone else; they must outlive the view.
class TMemoryView : public TStream {
 public:
  TMemoryView(const void* data, size_t size) : data_(static_cast<const char*>(data)), size_(size) {}
  explicit TMemoryView(std::string_view bytes) : TMemoryView(bytes.data(), bytes.size()) {}

  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;  // raises EWriteError
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() const override { return static_cast<int64_t>(size_); }
  const char* Data() const override { return data_; }

 private:
  const char* data_;
  size_t size_;
  int64_t position_ = 0;
};

enum class FileMode {
  kOpenRead,  // read only; other writers are not expected
  kCreate,    // create or truncate, read and write
};

class TFileStream : public TStream {
 public:
  // Raises EFOpenError (kOpenRead) or EFCreateError (kCreate) with the file name.
  TFileStream(const std::string& file_name, FileMode mode);
  ~TFileStream() override;

  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() const override;

  const std::string& FileName() const { return file_name_; }

 protected:
  // Takes over `fd`, a file open for reading and writing; errors name `file_name`.
  TFileStream(int fd, std::string file_name);
  int Descriptor() const { return fd_; }
  // Closes the file before the stream goes; raises EWriteError when the system reports
  // that what was written did not reach the file.
  void Close();

 private:
  std::string file_name_;
  int fd_ = -1;
  int64_t position_ = 0;
};

// Whole-file helpers used by readers and tools.
bool FileExists(const std::string& file_name);
// Reads the whole file in one go; raises EFOpenError.
std::string ReadWholeFile(const std::string& file_name);

}  // namespace kx
