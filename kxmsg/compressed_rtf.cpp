#include "kxmsg/compressed_rtf.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "kxmsg/limits.h"
#include "kxmsg/property.h"

namespace kx {

namespace {

// Every decoder starts its 4096-byte dictionary with this text (207 bytes); the write
// position starts right after it.
constexpr char kInitialDictionary[] =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss "
    "\\fmodern \\fscript \\fdecor MS Sans SerifSymbolArialTimes New RomanCourier"
    "{\\colortbl\\red0\\green0\\blue0\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
constexpr size_t kInitialDictionarySize = sizeof kInitialDictionary - 1;
static_assert(kInitialDictionarySize == 207);

constexpr size_t kDictionarySize = 4096;
constexpr size_t kDictionaryMask = kDictionarySize - 1;

// A control byte and eight 2-byte references (17 bytes) give at most 8 * 17 bytes, so n
// bytes of compressed data never produce more than 8 * n bytes.
constexpr uint64_t kMaxExpansion = limits::kRtfMaxExpansion;

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

uint32_t LoadU32(const unsigned char* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void StoreU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// The dictionary before any output, in the order the output continues it: the decoder
// writes its first output byte at dictionary slot 207, so the 3889 never-written (zero)
// slots from there to the end come first, then the initial text in slots 0-206.
constexpr std::array<unsigned char, kDictionarySize> MakeHistory() {
  std::array<unsigned char, kDictionarySize> history{};
  for (size_t i = 0; i < kInitialDictionarySize; ++i) {
    history[kDictionarySize - kInitialDictionarySize + i] =
        static_cast<unsigned char>(kInitialDictionary[i]);
  }
  return history;
}
constexpr std::array<unsigned char, kDictionarySize> kHistory = MakeHistory();

// LZFu: control bytes whose bits, lowest first, say whether a literal byte (0) or a
// big-endian reference word (1: 12-bit dictionary offset, 4-bit length - 2) follows.
//
// The 4096-byte dictionary always holds the last 4096 bytes of the history followed by
// the output, so a reference is a copy from the output itself, `distance` bytes back: no
// dictionary is kept. Only a reference reaching back before the first output byte reads
// the fixed history.
std::string Decompress(const unsigned char* data, size_t begin, size_t end, uint64_t raw_size) {
  const auto limit =
      static_cast<size_t>(std::min<uint64_t>(raw_size, (end - begin) * kMaxExpansion));
  std::string out(limit, '\0');
  auto* const output = reinterpret_cast<unsigned char*>(out.data());
  size_t produced = 0;
  // Room for the unchecked stores of a reference (at most 17 bytes): two of 16 bytes.
  constexpr size_t kSlack = 32;

  size_t pos = begin;
  while (pos < end) {
    unsigned control = data[pos++];
    // Away from both ends a control byte's eight items (at most 16 input bytes, at most
    // 8 * 17 output bytes) need no bounds checks. The literals between two references lie
    // side by side in the input, so each run of them is one 8-byte copy (the input keeps 8
    // bytes of room past the 16 for it).
    if (end - pos >= 16 + 8 && limit - produced >= 8 * 17 + kSlack) {
      unsigned items = 8;
      while (true) {
        const auto literals = std::min<unsigned>(
            static_cast<unsigned>(std::countr_zero(control | 0x100u)), items);
        std::memcpy(output + produced, data + pos, 8);
        produced += literals;
        pos += literals;
        items -= literals;
        if (items == 0) break;
        control >>= literals + 1;
        --items;
        const unsigned word = (unsigned{data[pos]} << 8) | data[pos + 1];
        pos += 2;
        const size_t offset = word >> 4;
        const size_t length = (word & 0xF) + 2;
        size_t distance = (produced + kInitialDictionarySize - offset) & kDictionaryMask;
        if (distance == 0) distance = kDictionarySize;
        unsigned char* to = output + produced;
        if (distance <= produced && distance >= 16) {
          std::memcpy(to, to - distance, 16);
          if (length > 16) std::memcpy(to + 16, to + 16 - distance, 16);
          produced += length;
        } else if (distance <= produced && distance >= 8) {
          for (size_t k = 0; k < length; k += 8) std::memcpy(to + k, to + k - distance, 8);
          produced += length;
        } else if (distance > produced) {
          // Back before the first output byte, into the fixed history (the start of most
          // bodies copies its font and colour tables from there): that part is one copy,
          // and what runs on into the output is read byte by byte, as it may be written now.
          const size_t from_history = std::min(length, distance - produced);
          std::memcpy(to, kHistory.data() + kDictionarySize - distance + produced, from_history);
          for (size_t k = from_history; k < length; ++k) {
            to[k] = output[produced + k - distance];  // produced + k >= distance here
          }
          produced += length;
        } else {
          for (size_t k = 0; k < length; ++k, ++produced) {
            output[produced] = produced >= distance
                                   ? output[produced - distance]
                                   : kHistory[kDictionarySize - distance + produced];
          }
        }
        if (items == 0) break;
      }
      continue;
    }
    for (int bit = 0; bit < 8 && pos < end; ++bit, control >>= 1) {
      if ((control & 1) == 0) {
        const unsigned char c = data[pos++];
        if (produced < limit) output[produced++] = c;
        continue;
      }
      if (end - pos < 2) {  // half a reference at the end: skipped
        pos = end;
        break;
      }
      const unsigned word = (unsigned{data[pos]} << 8) | data[pos + 1];
      pos += 2;
      const size_t offset = word >> 4;
      size_t length = (word & 0xF) + 2;
      // The slot written next is the one of output byte `produced`; a reference to it
      // reads what was written there 4096 bytes ago.
      size_t distance = (produced + kInitialDictionarySize - offset) & kDictionaryMask;
      if (distance == 0) distance = kDictionarySize;
      if (distance <= produced && distance >= 8 && limit - produced >= kSlack) {
        // In stores no wider than the distance, so that each reads only bytes written
        // before it; what the last one writes past the reference is overwritten by what
        // follows.
        unsigned char* to = output + produced;
        const unsigned char* from = to - distance;
        if (distance >= 16) {
          std::memcpy(to, from, 16);
          if (length > 16) std::memcpy(to + 16, from + 16, 16);
        } else {
          for (size_t k = 0; k < length; k += 8) std::memcpy(to + k, from + k, 8);
        }
        produced += length;
        continue;
      }
      // Byte by byte: a reference may read what it is itself writing, or the history.
      // Past RAWSIZE a reference produces nothing (the end marker of a sound stream is one).
      length = std::min(length, limit - produced);
      for (size_t k = 0; k < length; ++k, ++produced) {
        output[produced] = produced >= distance ? output[produced - distance]
                                                : kHistory[kDictionarySize - distance + produced];
      }
    }
  }
  out.resize(produced);
  return out;
}

// --- The compressor ------------------------------------------------------------------

// A reference copies 2 to 17 bytes; one of 2 saves a single control bit over two literals,
// so matches start at 3.
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 17;
// The hash chains: a head per hash of the next three bytes, and per dictionary slot the
// position before it with the same hash. A position leaves the dictionary 4096 bytes on,
// when its slot is written again, so the chain links need no more room than the slots.
constexpr int kHashBits = 13;
// Candidates tried per position: enough for RTF, whose control words repeat at short
// distances, and a bound on the work per byte whatever the text.
constexpr int kMaxCandidates = 24;
// How far the loads of MatchLength reach past the start of a match.
constexpr size_t kLoadSlack = kMaxMatch + 8;

uint32_t HashAt(const unsigned char* p) {
  const uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

// How many of the first `limit` bytes at `a` and `b` agree; both have 8 bytes of room past
// `limit` to load.
size_t MatchLength(const unsigned char* a, const unsigned char* b, size_t limit) {
  size_t length = 0;
  while (length < limit) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + length, 8);
    std::memcpy(&y, b + length, 8);
    if (x != y) {
      const uint64_t diff = x ^ y;
      const int same_bytes = std::endian::native == std::endian::little
                                 ? std::countr_zero(diff) / 8
                                 : std::countl_zero(diff) / 8;
      return std::min(limit, length + static_cast<size_t>(same_bytes));
    }
    length += 8;
  }
  return limit;
}

}  // namespace

uint32_t RtfCrc32(std::string_view bytes, uint32_t crc) {
  for (unsigned char c : bytes) crc = kCrcTable[(crc ^ c) & 0xFF] ^ (crc >> 8);
  return crc;
}

std::string DecompressRtfStream(std::string_view stream, uint8_t& kind, int64_t& value_size) {
  const auto* data = reinterpret_cast<const unsigned char*>(stream.data());
  const size_t size = stream.size();
  if (size <= kRtfHeaderSize) {
    kind = kRtfKindNone;
    value_size = static_cast<int64_t>(size);
    return std::string(stream);
  }
  const uint32_t comp_size = LoadU32(data);
  const uint32_t raw_size = LoadU32(data + 4);
  const uint32_t magic = LoadU32(data + 8);
  if (magic == kRtfMagicCompressed) kind = kRtfKindCompressed;
  if (magic == kRtfMagicUncompressed) kind = kRtfKindUncompressed;

  if (kind == kRtfKindCompressed) {
    value_size = 2 * int64_t{raw_size};
    size_t end = static_cast<size_t>(std::min<uint64_t>(size, uint64_t{comp_size} + 4));
    if (end <= kRtfHeaderSize) return {};
    return Decompress(data, kRtfHeaderSize, end, raw_size);
  }
  if (kind == kRtfKindUncompressed) {
    value_size = 2 * int64_t{raw_size};
    // Writers pad RAWSIZE past the text they store; zeros that are not in the stream would
    // end up in the RTF, so the text stops at the bytes present.
    const size_t present = std::min<size_t>(raw_size, size - kRtfHeaderSize);
    return std::string(stream.substr(kRtfHeaderSize, present));
  }
  // No known magic: the bytes after the header, and zeros for the header's 16 bytes.
  value_size = static_cast<int64_t>(size);
  std::string out(size, '\0');
  std::memcpy(out.data(), data + kRtfHeaderSize, size - kRtfHeaderSize);
  return out;
}

std::string CompressRtfStream(std::string_view text) {
  // Positions count in the history: the initial dictionary, then the text. Position p is
  // written to dictionary slot p % 4096, so a source position s is the reference offset
  // s % 4096, and it is still in the dictionary while p - s < 4096 (at 4096 its slot is
  // the one being written, which is how the end of the stream is marked).
  //
  // The text is read where it is. Only the start of the history, where references reach
  // back into the initial dictionary, is put together in a buffer of its own: from
  // `switch_at` on every source lies in the text. The buffer runs on past `switch_at` as
  // far as the loads of a match there reach.
  const auto* const text_bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t end = kInitialDictionarySize + text.size();
  const size_t switch_at = kInitialDictionarySize + kDictionarySize;
  std::array<unsigned char, kInitialDictionarySize + kDictionarySize + 2 * kLoadSlack> start{};
  std::memcpy(start.data(), kInitialDictionary, kInitialDictionarySize);
  if (!text.empty()) {
    std::memcpy(start.data() + kInitialDictionarySize, text.data(),
                std::min(text.size(), kDictionarySize + kLoadSlack));
  }
  auto at = [&](size_t position) {
    return position < switch_at ? start.data() + position
                                : text_bytes + (position - kInitialDictionarySize);
  };
  // How far the match at p reaches, up to `limit`: 8 bytes at a time where the loads stay
  // in the buffer or the text.
  auto match_length = [&](size_t source, size_t p, size_t limit) {
    if (p < switch_at || end - p >= kLoadSlack) return MatchLength(at(source), at(p), limit);
    const unsigned char* a = at(source);
    const unsigned char* b = at(p);
    size_t length = 0;
    while (length < limit && a[length] == b[length]) ++length;
    return length;
  };

  constexpr size_t kNone = SIZE_MAX;
  std::vector<size_t> head(size_t{1} << kHashBits, kNone);
  std::array<size_t, kDictionarySize> previous;
  previous.fill(kNone);
  // Positions whose three bytes run past the text start no match; they are left out.
  auto insert = [&](size_t p) {
    if (end - p < kMinMatch) return;
    size_t& first = head[HashAt(at(p))];
    previous[p & kDictionaryMask] = first;
    first = p;
  };

  // The items go through a small buffer, summed for the CRC as they are moved on: the
  // output is a fraction of the text, and nothing the size of the text is allocated.
  std::string out(kRtfHeaderSize, '\0');
  out.reserve(kRtfHeaderSize + text.size() / 2 + 64);
  std::array<unsigned char, 1 << 14> chunk;
  size_t used = 0;
  uint32_t crc = 0;
  auto flush = [&] {
    const std::string_view bytes(reinterpret_cast<const char*>(chunk.data()), used);
    crc = RtfCrc32(bytes, crc);
    out.append(bytes);
    used = 0;
  };
  size_t control_at = 0;
  unsigned bit = 8;
  auto item = [&](bool reference) {
    if (bit == 8) {
      // A control byte and its eight items take at most 17 bytes.
      if (chunk.size() - used < 17) flush();
      control_at = used++;
      chunk[control_at] = 0;
      bit = 0;
    }
    if (reference) chunk[control_at] |= static_cast<unsigned char>(1u << bit);
    ++bit;
  };
  auto reference = [&](size_t offset, size_t length) {
    item(true);
    const auto word = static_cast<unsigned>(((offset & kDictionaryMask) << 4) | (length - 2));
    chunk[used++] = static_cast<unsigned char>(word >> 8);
    chunk[used++] = static_cast<unsigned char>(word);
  };

  // The initial dictionary is there to be copied from (the start of most bodies is in it).
  for (size_t p = 0; p < kInitialDictionarySize; ++p) insert(p);
  size_t p = kInitialDictionarySize;
  while (p < end) {
    // Greedy: the longest match among the latest candidates of the chain, taken whole.
    const size_t limit = std::min(kMaxMatch, end - p);
    size_t best_length = 0;
    size_t best_source = 0;
    if (limit >= kMinMatch) {
      const unsigned char* const here = at(p);
      size_t source = head[HashAt(here)];
      for (int tries = kMaxCandidates; tries > 0 && source < p && p - source < kDictionarySize;
           --tries, source = previous[source & kDictionaryMask]) {
        // A candidate that cannot beat the best so far differs at the byte after it.
        if (at(source)[best_length] != here[best_length]) continue;
        const size_t length = match_length(source, p, limit);
        if (length > best_length) {
          best_length = length;
          best_source = source;
          if (length == limit) break;
        }
      }
    }
    if (best_length >= kMinMatch) {
      reference(best_source, best_length);
      for (size_t k = 0; k < best_length; ++k) insert(p + k);
      p += best_length;
    } else {
      item(false);
      chunk[used++] = *at(p);
      insert(p);
      ++p;
    }
  }
  // The end: a reference to the slot the next byte would go to.
  reference(p, 2);
  flush();

  std::string header;
  StoreU32(header, static_cast<uint32_t>(out.size() - 4));
  StoreU32(header, static_cast<uint32_t>(text.size()));
  StoreU32(header, kRtfMagicCompressed);
  StoreU32(header, crc);
  std::memcpy(out.data(), header.data(), kRtfHeaderSize);
  return out;
}

std::string EncodeRtfStream(std::string_view text) {
  std::string out;
  out.reserve(kRtfHeaderSize + text.size());
  const auto n = static_cast<uint32_t>(text.size());
  StoreU32(out, n + 12);
  StoreU32(out, n);
  StoreU32(out, kRtfMagicUncompressed);
  StoreU32(out, 0);  // the uncompressed form carries no CRC
  out.append(text);
  return out;
}

// --- TMSGPropertyCompressedRTF ---------------------------------------------------------

void TMSGPropertyCompressedRTF::Load(TStream& stream, int64_t size, bool keep_stream) {
  // The whole stream (or the `size` bytes the caller knows of) is decoded at once.
  int64_t available = stream.Remaining();
  int64_t count = size > 0 ? std::min(size, available) : available;
  std::string buffer;
  std::string_view bytes;
  if (const char* data = stream.Data()) {
    bytes = std::string_view(data + stream.Position(), static_cast<size_t>(count));
    stream.Seek(count, SeekOrigin::kCurrent);
  } else {
    buffer = stream.ReadBytes(count);
    bytes = buffer;
  }
  uint8_t kind = StreamKind();
  int64_t value_size = 0;
  std::string text = DecompressRtfStream(bytes, kind, value_size);
  SetStreamKind(kind);
  // An empty result leaves the recorded size as it was.
  if (!text.empty()) SetValueSize(static_cast<int32_t>(value_size));
  SetValue(Variant::FromBytes(std::move(text)));
  if (!keep_stream) {
    stored_stream_.clear();
  } else if (buffer.empty()) {
    stored_stream_.assign(bytes);
  } else {
    stored_stream_ = std::move(buffer);
  }
}

void TMSGPropertyCompressedRTF::ReadValue(TStream& stream, int64_t size) {
  Load(stream, size, false);
}

void TMSGPropertyCompressedRTF::ReadStream(TStream& stream, int64_t size) {
  Load(stream, size, true);
}

std::string_view TMSGPropertyCompressedRTF::StreamBytes(RtfStreamForm form,
                                                        std::string& scratch) const {
  const bool stored_usable = !stored_stream_.empty() && !(form == RtfStreamForm::kUncompressed &&
                                                          stream_kind_ == kKindCompressed);
  if (stored_usable && Value().Kind() == VarKind::kBytes) {
    // Whether the value is still the text the stored bytes gave is judged here, by decoding
    // them again, rather than tracked as the value changes: the value lives in the base
    // node, which any code may set, so a mark would have to be cleared on every path that
    // sets one; the decoded text kept for comparing would double the memory of every loaded
    // body, and a digest taken at load would cost every load a pass over the text. Decoding
    // costs a fraction of what compressing does, and only writing pays it. It starts from
    // the kind the load ended with, which gives the load's result again; a kind set since
    // counts as a change.
    uint8_t kind = stream_kind_;
    int64_t value_size = 0;
    const std::string text = DecompressRtfStream(stored_stream_, kind, value_size);
    if (kind == stream_kind_ && text == Value().Bytes()) return stored_stream_;
  }
  const std::string text = Value().ToAnsi();
  scratch = form == RtfStreamForm::kCompressed ? CompressRtfStream(text) : EncodeRtfStream(text);
  return scratch;
}

int64_t TMSGPropertyCompressedRTF::Encode(TStream& destination, RtfStreamForm form) const {
  std::string scratch;
  const std::string_view bytes = StreamBytes(form, scratch);
  destination.Write(bytes.data(), bytes.size());
  return static_cast<int64_t>(bytes.size());
}

}  // namespace kx
