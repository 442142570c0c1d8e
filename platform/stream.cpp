/*
 * Builds the shared stream helpers on the virtual Read, Write, Seek, Size and Data, and implements
 * the memory, view and file streams under them. ReadBytes and AppendTo bound their count by
 * Remaining; AppendTo and CopyFrom copy straight from memory when Data gives a pointer and
 * otherwise go through Read. Each concrete stream keeps its own position_, which a transfer moves
 * by the bytes it handled. Reading too far shortens the result, while a failed write raises
 * EWriteError.
 */
#include "platform/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/buffer.h"
#include "platform/exception.h"

namespace kx {

namespace {

int64_t ResolveSeek(int64_t offset, SeekOrigin origin, int64_t position, int64_t size) {
  int64_t base = origin == SeekOrigin::kBegin     ? 0
                 : origin == SeekOrigin::kCurrent ? position
                                                  : size;
  // From position 10, an offset of -15 gives -5 and so 0; on a stream of 100 bytes, 20 from the
  // end gives 120 and stays so.
  int64_t target = base + offset;
  return target < 0 ? 0 : target;
}

}  // namespace

int64_t TStream::Remaining() {
  int64_t rest = Size() - Position();
  return rest > 0 ? rest : 0;
}

std::string TStream::ReadBytes(int64_t count) {
  if (count <= 0) return {};
  count = std::min(count, Remaining());
  std::string bytes = ReserveBuffer<std::string>(static_cast<size_t>(count));
  AppendTo(bytes, static_cast<size_t>(count));
  return bytes;
}

size_t TStream::AppendTo(std::string& out, size_t count) {
  count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), Remaining()));
  if (count == 0) return 0;
  if (const char* data = Data()) {
    // Memory-backed: copy straight out, without zero-filling the buffer first.
    out.append(data + Position(), count);
    // Copying through the pointer does not move the position, so it is moved here as Read would
    // have done.
    Seek(static_cast<int64_t>(count), SeekOrigin::kCurrent);
    return count;
  }
  const size_t start = out.size();
  // Grown for the full count, then cut to what arrived: with 10 bytes in `out`, a count of 50 and
  // a read of 30, the size goes to 60 and back to 40.
  out.resize(start + count);
  const size_t got = Read(out.data() + start, count);
  out.resize(start + got);
  return got;
}

uint8_t TStream::ReadU8() {
  uint8_t value = 0;
  Read(&value, 1);
  return value;
}

uint16_t TStream::ReadU16() {
  // Zeroed first because Read leaves the bytes it could not fill untouched: 0x34 alone gives
  // 0x0034, and 0x34 0x12 gives 0x1234.
  uint8_t b[2] = {0, 0};
  Read(b, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t TStream::ReadU32() {
  uint8_t b[4] = {0, 0, 0, 0};
  Read(b, 4);
  // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

uint64_t TStream::ReadU64() {
  // Two statements, not one expression, so that the low half is sure to be read first.
  uint64_t low = ReadU32();
  uint64_t high = ReadU32();
  return low | (high << 32);
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count <= 0) return 0;
  if (const char* data = source.Data()) {
    int64_t position = source.Position();
    int64_t available = std::max<int64_t>(0, source.Size() - position);
    int64_t n = std::min(count, available);
    // Written before the source is moved, so a Write that raises leaves the source's position as
    // it was. The loop below has already read its block by then.
    Write(data + position, static_cast<size_t>(n));
    source.Seek(n, SeekOrigin::kCurrent);
    return n;
  }
  // At most 1 MiB is held at a time: a count of 2.5 MiB takes three full reads. A short read only
  // means another round; a read of 0 ends the copy.
  std::string buffer(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)), '\0');
  int64_t copied = 0;
  while (copied < count) {
    size_t want = static_cast<size_t>(std::min<int64_t>(count - copied, buffer.size()));
    size_t got = source.Read(buffer.data(), want);
    if (got == 0) break;
    Write(buffer.data(), got);
    copied += static_cast<int64_t>(got);
  }
  return copied;
}

// --- TMemoryStream ---------------------------------------------------------------

size_t TMemoryStream::Read(void* buffer, size_t count) {
  int64_t size = Size();
  if (position_ >= size || count == 0) return 0;
  size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size - position_));
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += static_cast<int64_t>(n);
  return n;
}

void TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return;
  const size_t end = static_cast<size_t>(position_) + count;
  const auto* in = static_cast<const char*>(buffer);
  if (static_cast<size_t>(position_) == bytes_.size()) {
    // Writing at the end (the usual case): append, so the new room is written once and
    // never zero-filled first. Room for a large stream is taken as ReserveBuffer takes it,
    // so that it fills through huge pages rather than one fault per page.
    if (end > bytes_.capacity() && end >= detail::kHugePageAdviceThreshold) {
      // At least doubling the capacity keeps a long run of small appends from copying the old
      // bytes each time.
      std::string grown = ReserveBuffer<std::string>(std::max(end, 2 * bytes_.capacity()));
      grown.append(bytes_);
      bytes_.swap(grown);
    }
    bytes_.append(in, count);
  } else {
    // A write inside the bytes overwrites without truncating. One past the end fills the gap with
    // zeros: 5 bytes at position 15 of a 10-byte stream give size 20, with 10 to 14 zero.
    if (end > bytes_.size()) bytes_.resize(end);
    std::memcpy(bytes_.data() + position_, in, count);
  }
  position_ = static_cast<int64_t>(end);
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  position_ = ResolveSeek(offset, origin, position_, Size());
  return position_;
}

std::string TMemoryStream::TakeBytes() {
  std::string out = std::move(bytes_);
  // A moved-from string has no specified content, so it is cleared explicitly.
  bytes_.clear();
  position_ = 0;
  return out;
}

void TMemoryStream::SetSize(int64_t size) {
  bytes_.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
  if (position_ > size) position_ = size;
}

void TMemoryStream::Clear() {
  bytes_.clear();
  position_ = 0;
}

// --- TMemoryView -----------------------------------------------------------------

size_t TMemoryView::Read(void* buffer, size_t count) {
  int64_t size = Size();
  if (position_ >= size || count == 0) return 0;
  size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size - position_));
  std::memcpy(buffer, data_ + position_, n);
  position_ += static_cast<int64_t>(n);
  return n;
}

void TMemoryView::Write(const void*, size_t) {
  throw EWriteError("Stream write error: the stream is read-only");
}

int64_t TMemoryView::Seek(int64_t offset, SeekOrigin origin) {
  position_ = ResolveSeek(offset, origin, position_, Size());
  return position_;
}

// --- TFileStream -----------------------------------------------------------------

TFileStream::TFileStream(const std::string& file_name, FileMode mode) : file_name_(file_name) {
  if (mode == FileMode::kOpenRead) {
    fd_ = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw EFOpenError(file_name, errno);
    struct stat st;
    // Opening a folder read-only succeeds, so it is refused here. The descriptor is closed by hand
    // because the destructor does not run when a constructor raises.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      throw EFOpenError(file_name, EISDIR);
    }
  } else {
    fd_ = ::open(file_name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw EFCreateError(file_name, errno);
  }
}

TFileStream::TFileStream(int fd, std::string file_name)
    : file_name_(std::move(file_name)), fd_(fd) {}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

void TFileStream::Close() {
  // The descriptor is forgotten before closing, so neither a second Close nor the destructor
  // closes that number again, even when this raises.
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) {
    throw EWriteError("Stream write error: " + file_name_ + ": " + std::strerror(errno));
  }
}

size_t TFileStream::Read(void* buffer, size_t count) {
  size_t total = 0;
  char* out = static_cast<char*>(buffer);
  while (total < count) {
    // pread takes the offset from position_, so the descriptor's own offset plays no part. A
    // failure other than EINTR ends the loop like the end of the file and returns what was read so
    // far.
    ssize_t got = ::pread(fd_, out + total, count - total, position_);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<size_t>(got);
    position_ += got;
  }
  return total;
}

void TFileStream::Write(const void* buffer, size_t count) {
  const char* in = static_cast<const char*>(buffer);
  size_t total = 0;
  while (total < count) {
    ssize_t put = ::pwrite(fd_, in + total, count - total, position_);
    // A pipe or a terminal has no positions: what is written goes after what went before.
    if (put < 0 && errno == ESPIPE) put = ::write(fd_, in + total, count - total);
    if (put < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno and could repeat forever, so it is reported as EIO. Bytes
    // written before the failure stay counted in position_.
    if (put <= 0) {
      throw EWriteError("Stream write error: " + file_name_ + ": " +
                        std::strerror(put < 0 ? errno : EIO));
    }
    total += static_cast<size_t>(put);
    position_ += put;
  }
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
  // Size costs a system call, so it is asked for only when the origin is the end; ResolveSeek
  // ignores it otherwise.
  position_ = ResolveSeek(offset, origin, position_, origin == SeekOrigin::kEnd ? Size() : 0);
  return position_;
}

int64_t TFileStream::Size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

bool FileExists(const std::string& file_name) {
  // Symbolic links are followed, and anything but a folder counts, a device included. A failing
  // stat, as for a dangling link, gives false.
  struct stat st;
  return ::stat(file_name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string ReadWholeFile(const std::string& file_name) {
  TFileStream file(file_name, FileMode::kOpenRead);
  return file.ReadRest();
}

}  // namespace kx
