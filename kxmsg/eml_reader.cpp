// TKXEMLFile: the component, the line table, logical lines, property storing and the
// boundary stack. Header handling is in eml_headers.cpp, MIME parts and bodies in
// eml_body.cpp.
#include "kxmsg/eml_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/ansi.h"
#include "platform/stream.h"

namespace kx {

// --- TEmlLines -----------------------------------------------------------------------

namespace {

// The CR and LF bytes among 64, one bit each.
struct TBreakBits {
  uint64_t cr;
  uint64_t lf;
};

TBreakBits BreakBitsScalar(const char* data, size_t count) {
  TBreakBits bits{0, 0};
  for (size_t i = 0; i < count; ++i) {
    bits.cr |= static_cast<uint64_t>(data[i] == '\r') << i;
    bits.lf |= static_cast<uint64_t>(data[i] == '\n') << i;
  }
  return bits;
}

// The line break ends of a block from its CR and LF bits and the LF bits of the block
// after it: every LF, and every CR that no LF follows (CR LF is one break, ending at its
// LF; LF CR is two, with an empty line between).
inline uint64_t BreakEndBits(const TBreakBits& bits, uint64_t next_lf) {
  return bits.lf | (bits.cr & ~((bits.lf >> 1) | (next_lf << 63)));
}

// Fills the break end bits of `size` bytes, one word per 64 bytes, with `bits_of` finding
// the CR and LF bits of a whole block. Each block's word is written once the block after
// it is known.
template <class BitsOf>
[[gnu::always_inline]] inline void FillBreakEnds(const char* data, size_t size, uint64_t* ends,
                                                 BitsOf bits_of) {
  const size_t full = size / 64;
  TBreakBits last = BreakBitsScalar(data + full * 64, size % 64);
  if (full == 0) {
    if (size % 64 != 0) ends[0] = BreakEndBits(last, 0);
    return;
  }
  TBreakBits previous = bits_of(data);
  for (size_t block = 1; block < full; ++block) {
    const TBreakBits bits = bits_of(data + block * 64);
    ends[block - 1] = BreakEndBits(previous, bits.lf);
    previous = bits;
  }
  ends[full - 1] = BreakEndBits(previous, last.lf);
  if (size % 64 != 0) ends[full] = BreakEndBits(last, 0);
}

#if defined(__SSE2__)
TBreakBits BreakBitsSse2(const char* data) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  TBreakBits bits{0, 0};
  for (int i = 0; i < 4; ++i) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i));
    bits.cr |=
        static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr))))
        << (16 * i);
    bits.lf |=
        static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf))))
        << (16 * i);
  }
  return bits;
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KX_EML_LINES_AVX2 1
struct TBreakBitsAvx2 {
  [[gnu::target("avx2")]] TBreakBits operator()(const char* block) const {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    return TBreakBits{Half(low, cr) | Half(high, cr) << 32, Half(low, lf) | Half(high, lf) << 32};
  }
  [[gnu::target("avx2")]] static uint64_t Half(__m256i bytes, __m256i wanted) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, wanted)));
  }
};

[[gnu::target("avx2")]] void FillBreakEndsAvx2(const char* data, size_t size, uint64_t* ends) {
  FillBreakEnds(data, size, ends, TBreakBitsAvx2{});
}
#endif

void FillBreakEndsPortable(const char* data, size_t size, uint64_t* ends) {
#if defined(__SSE2__)
  FillBreakEnds(data, size, ends, BreakBitsSse2);
#else
  FillBreakEnds(data, size, ends, [](const char* block) { return BreakBitsScalar(block, 64); });
#endif
}

}  // namespace

void TEmlLines::Assign(std::string bytes) {
  Clear();
  bytes_ = std::move(bytes);
  const size_t size = bytes_.size();
  if (size == 0) return;
  const size_t blocks = (size + 63) / 64;
  ends_.resize(blocks);
#if defined(KX_EML_LINES_AVX2)
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  if (has_avx2) {
    FillBreakEndsAvx2(bytes_.data(), size, ends_.data());
  } else {
    FillBreakEndsPortable(bytes_.data(), size, ends_.data());
  }
#else
  FillBreakEndsPortable(bytes_.data(), size, ends_.data());
#endif
  // Line 0 starts at 0; every break end starts the next line, but one on the last byte of
  // the file.
  marks_.push_back(0);
  size_t count = 1;
  for (size_t block = 0; block < blocks; ++block) {
    for (uint64_t rest = ends_[block]; rest != 0; rest &= rest - 1) {
      if (count % kMarkEvery == 0) {
        marks_.push_back(block * 64 + static_cast<size_t>(std::countr_zero(rest)) + 1);
      }
      ++count;
    }
  }
  if ((ends_.back() >> ((size - 1) % 64)) & 1) {
    // A break at the very end starts no line.
    --count;
    if (count % kMarkEvery == 0) marks_.pop_back();
  }
  count_ = count;
  cursor_ = FromMark(0);
}

void TEmlLines::Clear() {
  bytes_.clear();
  bytes_.shrink_to_fit();
  ends_.clear();
  ends_.shrink_to_fit();
  marks_.clear();
  marks_.shrink_to_fit();
  count_ = 0;
  cursor_ = Place{};
}

TEmlLines::Place TEmlLines::FromMark(size_t index) const {
  const size_t line = index - index % kMarkEvery;
  const auto start = static_cast<size_t>(marks_[index / kMarkEvery]);
  return {line, start, NextStart(start)};
}

TEmlLines::Place TEmlLines::WalkTo(Place from, size_t index) const {
  for (; from.line < index; ++from.line) {
    from.start = from.next;
    from.next = NextStart(from.start);
  }
  return from;
}

std::string_view TEmlLines::operator[](size_t index) const {
  return View(WalkTo(FromMark(index), index));
}

std::string_view TEmlLines::ReadFar(size_t index) {
  const bool near = cursor_.line <= index && index - cursor_.line < kMarkEvery;
  cursor_ = WalkTo(near ? cursor_ : FromMark(index), index);
  return View(cursor_);
}

size_t TEmlLines::EndBefore(size_t index) {
  size_t end = static_cast<size_t>(Read(index).data() - bytes_.data());
  // A CR LF before a line is one break; any other break is one byte.
  if (end > 0 && bytes_[end - 1] == '\n') {
    --end;
    if (end > 0 && bytes_[end - 1] == '\r') --end;
  } else if (end > 0) {
    --end;
  }
  return end;
}

std::vector<std::string> TEmlLines::ToVector() const {
  std::vector<std::string> lines;
  lines.reserve(count_);
  if (count_ == 0) return lines;
  Place place = FromMark(0);
  for (size_t i = 0; i < count_; ++i) {
    place = WalkTo(place, i);
    lines.emplace_back(View(place));
  }
  return lines;
}

// --- TKXEMLFile ----------------------------------------------------------------------

TKXEMLFile::TKXEMLFile() {
  target_ = &Properties();
  RecordOrigin();
}

TreeOrigin TKXEMLFile::OriginOfLoad() const {
  // Every 8-bit value of the tree is text this reader decodes and writes itself, in the
  // library's 8-bit text encoding of the moment.
  TreeOrigin origin;
  origin.format = MessageFormat::kEml;
  origin.reader_text_code_page = SystemAnsiCodePage();
  origin.fallback_code_page = FallbackCodePage();
  // OnConvertCodepage decodes while loading; it is no conversion for writers to use.
  return origin;
}

TKXEMLFile::~TKXEMLFile() = default;

void TKXEMLFile::Clear() {
  TKXMessage::Clear();
  headers_ = TPartHeaders{};
  boundaries_.clear();
  boundary_texts_.clear();
  boundary_lengths_.clear();
  boundary_length_bits_ = 0;
  std::fill(std::begin(boundary_first_bytes_), std::end(boundary_first_bytes_), 0);
  target_ = &Properties();
  lines_.Clear();
  joined_.clear();
  std::fill(std::begin(created_), std::end(created_), 0);
}

void TKXEMLFile::LoadFromFile(const std::string& file_name) {
  TKXMessage::LoadFromFile(file_name);
  TFileStream stream(file_name, FileMode::kOpenRead);
  LoadBytes(stream.ReadRest(), file_name);
}

std::string_view TKXEMLFile::ReadHeaderLine(size_t& index) {
  const size_t count = lines_.size();
  if (index >= count) return {};
  const std::string_view first = lines_.Read(index++);
  if (first.empty()) return first;
  bool joined = false;
  // The file's last line is never taken as a continuation.
  while (index + 1 < count) {
    std::string_view next = lines_.Read(index);
    if (next.empty() || (next[0] != ' ' && next[0] != '\t')) break;
    if (!joined) {
      joined_.assign(first);
      joined = true;
    }
    // Trim blanks and control characters (TABs included) at both ends; TABs inside
    // become blanks.
    size_t begin = 0;
    size_t end = next.size();
    while (begin < end && static_cast<unsigned char>(next[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(next[end - 1]) <= 0x20) --end;
    joined_ += ' ';
    const size_t at = joined_.size();
    joined_.append(next.substr(begin, end - begin));
    std::replace(joined_.begin() + static_cast<std::ptrdiff_t>(at), joined_.end(), '\t', ' ');
    ++index;
  }
  return joined ? std::string_view(joined_) : first;
}

TMSGProperty* TKXEMLFile::StoreProperty(uint32_t tag, int64_t size, Variant value) {
  TMSGProperty* node = target_->AddItem();
  node->SetTagID(tag);
  node->SetValue(std::move(value));
  // A size is a length; a header with nothing after its colon would give -1.
  node->SetValueSize(static_cast<int32_t>(std::clamp<int64_t>(size, 0, INT32_MAX)));
  CountCreated(*node);
  return node;
}

// --- Boundary stack ------------------------------------------------------------------

void TKXEMLFile::PushBoundary(std::string boundary) {
  ++boundary_lengths_[boundary.size()];
  boundary_length_bits_ |= LengthBit(boundary.size());
  if (!boundary.empty()) {
    const auto first = static_cast<unsigned char>(boundary[0]);
    boundary_first_bytes_[first / 64] |= uint64_t{1} << (first % 64);
  }
  ++boundary_texts_[boundary];
  boundaries_.push_back(std::move(boundary));
}

void TKXEMLFile::RemoveTopBoundary() {
  const std::string& top = boundaries_.back();
  if (auto it = boundary_lengths_.find(top.size()); it != boundary_lengths_.end()) {
    if (--it->second == 0) {
      boundary_lengths_.erase(it);
      boundary_length_bits_ = 0;
      for (const auto& [length, count] : boundary_lengths_)
        boundary_length_bits_ |= LengthBit(length);
    }
  }
  if (auto it = boundary_texts_.find(top); it != boundary_texts_.end()) {
    if (--it->second == 0) boundary_texts_.erase(it);
  }
  boundaries_.pop_back();
  std::fill(std::begin(boundary_first_bytes_), std::end(boundary_first_bytes_), 0);
  for (const std::string& boundary : boundaries_) {
    if (boundary.empty()) continue;
    const auto first = static_cast<unsigned char>(boundary[0]);
    boundary_first_bytes_[first / 64] |= uint64_t{1} << (first % 64);
  }
}

bool TKXEMLFile::StackHolds(std::string_view boundary) const {
  if ((boundary_length_bits_ & LengthBit(boundary.size())) == 0) return false;
  if (!boundary_lengths_.contains(boundary.size())) return false;
  return boundary_texts_.find(boundary) != boundary_texts_.end();
}

TKXEMLFile::TLineKind TKXEMLFile::StackLineKind(std::string_view line,
                                                std::string_view* boundary) const {
  // A boundary line is a boundary with or without two dashes before and after it, so it
  // starts with a dash or with a boundary's first byte, and its length is a boundary's, or
  // two or four more. Most lines of a content are told to be text by their first byte or
  // by those lengths alone (blanks at the end are padding and take the long way).
  const size_t size = line.size();
  if (size > 0 && !MayStartBoundaryLine(static_cast<unsigned char>(line[0]))) {
    return TLineKind::kText;
  }
  if (size > 0 && line.back() != ' ' && line.back() != '\t') {
    uint64_t lengths = LengthBit(size);
    if (size >= 2) lengths |= LengthBit(size - 2);
    if (size >= 4) lengths |= LengthBit(size - 4);
    if ((boundary_length_bits_ & lengths) == 0) return TLineKind::kText;
  }
  const TLineKind kind = ExactLineKind(line, boundary);
  if (kind != TLineKind::kText || line.empty() || (line.back() != ' ' && line.back() != '\t')) {
    return kind;
  }
  // Blanks and TABs after a boundary line are transport padding, not part of it.
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return ExactLineKind(line, boundary);
}

TKXEMLFile::TLineKind TKXEMLFile::ExactLineKind(std::string_view line,
                                                std::string_view* boundary) const {
  const size_t size = line.size();
  const bool dashes_before = size >= 2 && line[0] == '-' && line[1] == '-';
  const bool dashes_after = size >= 2 && line[size - 1] == '-' && line[size - 2] == '-';
  auto found = [boundary](std::string_view text, TLineKind kind) {
    if (boundary != nullptr) *boundary = text;
    return kind;
  };
  if (dashes_after) {
    if (StackHolds(line.substr(0, size - 2))) {
      return found(line.substr(0, size - 2), TLineKind::kClosing);
    }
    if (size >= 4 && dashes_before && StackHolds(line.substr(2, size - 4))) {
      return found(line.substr(2, size - 4), TLineKind::kClosing);
    }
  }
  if (StackHolds(line)) return found(line, TLineKind::kOpening);
  if (dashes_before && StackHolds(line.substr(2))) {
    return found(line.substr(2), TLineKind::kOpening);
  }
  return TLineKind::kText;
}

}  // namespace kx
