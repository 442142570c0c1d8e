// What the reading and the writing side share: name ordering, the header test, and the
// operations declared once on the abstract Storage and Stream.
#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/cfb/cfb.h"
#include "platform/cfb/cfb_format.h"

namespace kx::cfb {

namespace format {

// Works on one unit at a time without a locale, so the order of names does not depend on the
// machine. A unit outside the ranges below, surrogates included, comes back unchanged.
char16_t UpperCaseUnit(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  if (c < 0x100) {
    // The capitals of these two lie outside Latin-1. Subtracting 0x20 from 0xFF would give 0xDF, a
    // different letter.
    if (c == 0xFF) return 0x178;
    if (c == 0xB5) return 0x39C;
    // 0xF7 is the division sign; without the exception it would fold to 0xD7, the multiplication
    // sign.
    if (c >= 0xE0 && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    return c;
  }
  if (c < 0x180) {
    // Latin Extended-A pairs capital/small, with the parity flipping twice.
    if (c == 0x131) return u'I';
    if (c == 0x17F) return u'S';
    // Neither has a one-unit capital. The parity rule at the end would turn 0x149 into 0x148, an
    // unrelated letter.
    if (c == 0x138 || c == 0x149) return c;
    // In these two ranges the capital is the odd unit, so 0x13A gives 0x139; in the rest of the
    // block it is the even one, so 0x101 gives 0x100.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
      return (c & 1) ? c : static_cast<char16_t>(c - 1);
    }
    return (c & 1) ? static_cast<char16_t>(c - 1) : c;
  }
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  // Final sigma shares its capital with 0x3C3, so the two compare as equal; 0x3C2 - 0x20 would be
  // an unassigned unit.
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);
  return c;
}

// Length decides before any letter does: "Z" sorts before "AA". Names that differ only in case
// give 0 and so count as the same name.
int CompareNames(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = UpperCaseUnit(a[i]);
    char16_t y = UpperCaseUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool HeaderLooksValid(std::string_view bytes) {
  // Must come first: the reads below take bytes at fixed offsets without checking bounds.
  if (bytes.size() < kHeaderSize) return false;
  if (std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0) return false;
  const char* p = bytes.data();
  if (LoadU16(p + kOffByteOrder) != 0xFFFE) return false;
  uint16_t major = LoadU16(p + kOffMajorVersion);
  uint16_t shift = LoadU16(p + kOffSectorShift);
  // Version and sector size are accepted only as a pair: 3 with 512-byte sectors (1 << 9), 4 with
  // 4096-byte sectors (1 << 12).
  if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return false;
  return LoadU16(p + kOffMiniSectorShift) == kMiniSectorShift;
}

}  // namespace format

// --- Stream and Storage ----------------------------------------------------------------

void Stream::Assign(std::string_view bytes) {
  Seek(0);
  // Write only overwrites from the position on, so 3 bytes put over a stream of 10 would leave the
  // old last 7 behind.
  if (Size() > 0) {
    throw EStorageError(stg::kInvalidFunction, "only an empty stream can be assigned");
  }
  Write(bytes.data(), bytes.size());
}

const LoadWarnings& CompoundFile::Warnings() const {
  static const LoadWarnings kNone;
  return kNone;
}

void CompoundFile::CommitTo(TStream& destination) {
  // Bytes() reflects the last Commit, so committing first is what brings later changes into the
  // output.
  Commit();
  destination.WriteBytes(Bytes());
}

size_t Stream::AppendTo(std::string& out, size_t count) {
  // Clamping to what is left keeps a huge `count` from growing `out` by that much. At position 7
  // of 10, a count of 100 becomes 3; a position past the end gives 0.
  const uint64_t left = Size() > Position() ? Size() - Position() : 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, left));
  const size_t start = out.size();
  out.resize(start + count);
  const size_t got = Read(out.data() + start, count);
  out.resize(start + got);
  return got;
}

uint64_t Stream::CopyTo(Stream& destination, uint64_t count) {
  uint64_t left = std::min(count, Size() > Position() ? Size() - Position() : 0);
  if (left == 0) return 0;
  // One buffer for the whole copy; big streams go through in 1 MB pieces.
  std::string buffer(static_cast<size_t>(std::min<uint64_t>(left, 1u << 20)), '\0');
  uint64_t copied = 0;
  while (copied < left) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(left - copied, buffer.size()));
    size_t got = Read(buffer.data(), want);
    // A stream may deliver less than its size promises; stopping here avoids an endless loop, and
    // the caller sees the shorter count.
    if (got == 0) break;
    destination.Write(buffer.data(), got);
    copied += got;
  }
  return copied;
}

std::vector<ElementRef> Storage::ListElements() const {
  // The views returned point into `listed_`, so a new call invalidates those of the call before.
  // Although const, this writes a member: calls from several threads on one storage need a lock.
  listed_ = EnumElements();
  std::vector<ElementRef> refs;
  refs.reserve(listed_.size());
  for (const ElementInfo& element : listed_)
    refs.push_back({element.name, element.type, element.size});
  return refs;
}

std::unique_ptr<Storage> Storage::OpenStorageAt(size_t, std::u16string_view name) {
  return OpenStorage(std::u16string(name));
}

std::unique_ptr<Stream> Storage::OpenStreamAt(size_t, std::u16string_view name) {
  return OpenStream(std::u16string(name));
}

void Storage::CopyTo(Storage& destination) {
  // Walked with an explicit list rather than recursion: a hostile file may nest storages
  // as deep as it has directory entries.
  struct Pending {
    // Both owners are null for the starting pair, which belongs to the caller; the loop works
    // through the raw pointers only.
    std::unique_ptr<Storage> source_owner;
    std::unique_ptr<Storage> destination_owner;
    Storage* source;
    Storage* destination;
  };
  std::vector<Pending> pending;
  pending.push_back({nullptr, nullptr, this, &destination});
  while (!pending.empty()) {
    // Moved out before the loop pushes more entries, which may reallocate the list; `job` keeps
    // both storages open until their children are done.
    Pending job = std::move(pending.back());
    pending.pop_back();
    for (const ElementInfo& element : job.source->EnumElements()) {
      if (element.type == ElementType::kStream) {
        std::unique_ptr<Stream> in = job.source->OpenStream(element.name);
        std::unique_ptr<Stream> out = job.destination->CreateStream(element.name);
        in->Seek(0);
        in->CopyTo(*out, in->Size());
      } else {
        std::unique_ptr<Storage> in = job.source->OpenStorage(element.name);
        std::unique_ptr<Storage> out = job.destination->CreateStorage(element.name);
        // Taken before the moves below, which leave `in` and `out` null.
        Storage* in_raw = in.get();
        Storage* out_raw = out.get();
        pending.push_back({std::move(in), std::move(out), in_raw, out_raw});
      }
    }
  }
}

// --- Tests of files and bytes ----------------------------------------------------------

bool CompoundFile::IsCompoundData(std::string_view bytes) {
  return format::HeaderLooksValid(bytes);
}

bool CompoundFile::IsCompoundFile(const std::string& file_name) {
  if (!FileExists(file_name)) return false;
  try {
    TFileStream file(file_name, FileMode::kOpenRead);
    std::string header = file.ReadBytes(format::kHeaderSize);
    return format::HeaderLooksValid(header);
  } catch (const Exception&) {
    return false;
  }
}

// --- StreamAdapter ---------------------------------------------------------------------

size_t StreamAdapter::Read(void* buffer, size_t count) { return stream_.Read(buffer, count); }

void StreamAdapter::Write(const void* buffer, size_t count) {
  // TStream users expect EWriteError from a stream that cannot take the bytes.
  try {
    stream_.Write(buffer, count);
  } catch (const EStorageError& error) {
    throw EWriteError(error.Message());
  }
}

// A target before the start is clamped to 0, while one past the end is passed on as it is. With a
// size of 100, -30 from the end gives 70 and -200 gives 0.
int64_t StreamAdapter::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = 0;
  if (origin == SeekOrigin::kCurrent) base = static_cast<int64_t>(stream_.Position());
  if (origin == SeekOrigin::kEnd) base = static_cast<int64_t>(stream_.Size());
  int64_t target = base + offset;
  if (target < 0) target = 0;
  stream_.Seek(static_cast<uint64_t>(target));
  return target;
}

const char* StreamAdapter::Data() const { return stream_.ContiguousData(); }

size_t StreamAdapter::AppendTo(std::string& out, size_t count) {
  return stream_.AppendTo(out, count);
}

}  // namespace kx::cfb
