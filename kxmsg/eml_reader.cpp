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

#include "platform/stream.h"

namespace kx {

// --- TEmlLines -----------------------------------------------------------------------

void TEmlLines::Assign(std::string bytes) {
  Clear();
  bytes_ = std::move(bytes);
  const size_t size = bytes_.size();
  size_t start = 0;
  while (start < size) {
    if (count_ % kMarkEvery == 0) marks_.push_back(start);
    ++count_;
    start = NextStart(start);
  }
  if (count_ > 0) cursor_ = FromMark(0);
}

size_t TEmlLines::NextStart(size_t start) const {
  const char* const data = bytes_.data();
  const size_t size = bytes_.size();
  size_t i = start;
#if defined(__SSE2__)
  // Sixteen bytes at a time to the first CR or LF.
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 <= size; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const auto found = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
    if (found != 0) {
      i += static_cast<size_t>(std::countr_zero(found));
      break;
    }
  }
#endif
  while (i < size && data[i] != '\r' && data[i] != '\n') ++i;
  if (i == size) return size;
  // CR LF is one break; LF CR is two (an empty line between).
  return (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') ? i + 2 : i + 1;
}

void TEmlLines::Clear() {
  bytes_.clear();
  bytes_.shrink_to_fit();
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

std::string_view TEmlLines::View(const Place& place) const {
  // The bytes before the next line's start are this line's break (none after the last
  // line when the file does not end in one). A line never holds CR or LF itself.
  const size_t start = place.start;
  size_t end = place.next;
  if (end > start && bytes_[end - 1] == '\n') {
    --end;
    if (end > start && bytes_[end - 1] == '\r') --end;
  } else if (end > start && bytes_[end - 1] == '\r') {
    --end;
  }
  return std::string_view(bytes_.data() + start, end - start);
}

std::string_view TEmlLines::operator[](size_t index) const {
  return View(WalkTo(FromMark(index), index));
}

std::string_view TEmlLines::Read(size_t index) {
  const bool near = cursor_.line <= index && index - cursor_.line < kMarkEvery;
  cursor_ = WalkTo(near ? cursor_ : FromMark(index), index);
  return View(cursor_);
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
  // Every 8-bit value of the tree is text this reader decoded and wrote itself.
  SetStoresAnsiText(true);
}

TKXEMLFile::~TKXEMLFile() = default;

void TKXEMLFile::Clear() {
  TKXMessage::Clear();
  headers_ = TPartHeaders{};
  boundaries_.clear();
  boundary_texts_.clear();
  boundary_lengths_.clear();
  boundary_length_bits_ = 0;
  target_ = &Properties();
  lines_.Clear();
  joined_.clear();
  std::fill(std::begin(created_), std::end(created_), 0);
}

void TKXEMLFile::LoadFromFile(const std::string& file_name) {
  TKXMessage::LoadFromFile(file_name);
  TFileStream stream(file_name, FileMode::kOpenRead);
  LoadFromStream(stream);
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
}

bool TKXEMLFile::StackHolds(std::string_view boundary) const {
  if ((boundary_length_bits_ & LengthBit(boundary.size())) == 0) return false;
  if (!boundary_lengths_.contains(boundary.size())) return false;
  return boundary_texts_.find(boundary) != boundary_texts_.end();
}

TKXEMLFile::TLineKind TKXEMLFile::StackLineKind(std::string_view line,
                                                std::string_view* boundary) const {
  // A boundary line is a boundary with or without two dashes before and after it, so its
  // length is a boundary's, or two or four more. Most lines of a content are told to be
  // text by those lengths alone (blanks at the end are padding and take the long way).
  const size_t size = line.size();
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
