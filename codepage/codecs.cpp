// Quoted-printable and Q-word decoding, base64, and HTML/XML escaping.
//
// These run over whole message bodies and attachments, so each one sizes its output once
// and works through table lookups rather than per-byte branching where it matters.
#include "codepage/codecs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/buffer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kx {

namespace {

// ---------------------------------------------------------------------------------------
// Quoted-printable

// Hex digit values for the characters quoted-printable accepts after "=" (either letter
// case); -1 for everything else.
constexpr std::array<int8_t, 256> MakeHexValues() {
  std::array<int8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = -1;
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    t['A' + i] = static_cast<int8_t>(10 + i);
    t['a' + i] = static_cast<int8_t>(10 + i);
  }
  return t;
}
constexpr std::array<int8_t, 256> kHexValue = MakeHexValues();

inline bool IsLineBreakChar(char c) { return c == '\r' || c == '\n'; }

std::string DecodeQuoted(std::string_view input, bool underscores) {
  // Blanks and tabs at the very end go; the line breaks among them stay, in their order.
  size_t trimmed = input.size();
  bool trailing_blank = false;
  while (trimmed > 0) {
    const char c = input[trimmed - 1];
    if (c == ' ' || c == '\t') {
      trailing_blank = true;
    } else if (!IsLineBreakChar(c)) {
      break;
    }
    --trimmed;
  }
  std::string work;
  std::string_view text = input;
  if (trailing_blank) {
    work.reserve(input.size());
    work.append(input.substr(0, trimmed));
    for (size_t i = trimmed; i < input.size(); ++i) {
      if (IsLineBreakChar(input[i])) work.push_back(input[i]);
    }
    text = work;
  }

  // Every escape shrinks or keeps the length ("=20" + break gives blank + CR LF, never
  // more characters than it took), so the input size bounds the output.
  std::string out(text.size(), '\0');
  char* dst = out.data();
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    if (*p != '=') {
      // Plain text: copy up to the next "=" in blocks where possible. The output never
      // runs ahead of the input, so a block store fits wherever the block load does.
      if (!underscores) {
#if defined(__SSE2__)
        if (end - p >= 16) {
          const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), block);
          const auto found =
              static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('='))));
          const int run = found == 0 ? 16 : std::countr_zero(found);
          p += run;
          dst += run;
          continue;
        }
#endif
        if (std::endian::native == std::endian::little && end - p >= 8) {
          uint64_t block;
          std::memcpy(&block, p, 8);
          std::memcpy(dst, &block, 8);
          const uint64_t x = block ^ 0x3D3D3D3D3D3D3D3DULL;  // zero bytes where "=" was
          // The lowest flag marks the first "=" (flags above it may be left by the borrow).
          const uint64_t found = (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
          const int run = found == 0 ? 8 : std::countr_zero(found) / 8;
          p += run;
          dst += run;
          continue;
        }
      }
      *dst++ = (underscores && *p == '_') ? ' ' : *p;
      ++p;
      continue;
    }
    ++p;  // the "="
    if (p == end) break;
    const int high = kHexValue[static_cast<unsigned char>(*p)];
    if (high < 0) {
      // A soft line break or a stray "=": both vanish with up to two CR/LF after them.
      for (int k = 0; k < 2 && p < end && IsLineBreakChar(*p); ++k) ++p;
      continue;
    }
    int value = high;
    ++p;
    if (p < end) {
      const int low = kHexValue[static_cast<unsigned char>(*p)];
      if (low >= 0) {
        value = value * 16 + low;
        ++p;
      }
    }
    *dst++ = static_cast<char>(value);
    if (value == ' ' && p < end && IsLineBreakChar(*p)) {
      // An escaped blank at the end of a line keeps its blank and gets a CR LF break.
      *dst++ = '\r';
      *dst++ = '\n';
      for (int k = 0; k < 2 && p < end && IsLineBreakChar(*p); ++k) ++p;
    }
  }
  out.resize(static_cast<size_t>(dst - out.data()));
  return out;
}

// ---------------------------------------------------------------------------------------
// Base64

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit half of a group, so a group costs two lookups.
struct Base64PairTable {
  std::array<uint16_t, 4096> pairs{};
  constexpr Base64PairTable() {
    for (int i = 0; i < 4096; ++i) {
      const auto first = static_cast<uint8_t>(kBase64Alphabet[i >> 6]);
      const auto second = static_cast<uint8_t>(kBase64Alphabet[i & 0x3F]);
      // Stored so that a little-endian store writes `first` then `second`.
      pairs[i] = static_cast<uint16_t>(first | (second << 8));
    }
  }
};
constexpr Base64PairTable kBase64Pairs;

inline void StorePair(char* dst, uint32_t twelve_bits) {
  const uint16_t pair = kBase64Pairs.pairs[twelve_bits];
  dst[0] = static_cast<char>(pair & 0xFF);
  dst[1] = static_cast<char>(pair >> 8);
}

inline uint64_t LoadBigEndian64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Encodes the full groups of [src, src + count) (count a multiple of 3) into dst;
// `readable` bytes may be read from src (at least count).
inline char* EncodeGroups(char* dst, const unsigned char* src, size_t count, size_t readable) {
  const auto& pairs = kBase64Pairs.pairs;
  size_t i = 0;
  // Two groups (48 bits) per eight-byte load, written with one eight-byte store.
  for (; i + 6 <= count && i + 8 <= readable; i += 6) {
    const uint64_t v = LoadBigEndian64(src + i);
    if constexpr (std::endian::native == std::endian::little) {
      const uint64_t chars = uint64_t{pairs[v >> 52]} | (uint64_t{pairs[(v >> 40) & 0xFFF]} << 16) |
                             (uint64_t{pairs[(v >> 28) & 0xFFF]} << 32) |
                             (uint64_t{pairs[(v >> 16) & 0xFFF]} << 48);
      std::memcpy(dst, &chars, 8);
    } else {
      StorePair(dst, static_cast<uint32_t>(v >> 52));
      StorePair(dst + 2, static_cast<uint32_t>((v >> 40) & 0xFFF));
      StorePair(dst + 4, static_cast<uint32_t>((v >> 28) & 0xFFF));
      StorePair(dst + 6, static_cast<uint32_t>((v >> 16) & 0xFFF));
    }
    dst += 8;
  }
  for (; i < count; i += 3) {
    const unsigned char* s = src + i;
    const uint32_t v = (uint32_t{s[0]} << 16) | (uint32_t{s[1]} << 8) | s[2];
    StorePair(dst, v >> 12);
    StorePair(dst + 2, v & 0xFFF);
    dst += 4;
  }
  return dst;
}

// The one or two bytes that end the input, as a padded group of four characters.
char* EncodeShortGroup(char* dst, const unsigned char* src, size_t rest) {
  const uint32_t v = (uint32_t{src[0]} << 16) | (rest > 1 ? uint32_t{src[1]} << 8 : 0);
  dst[0] = kBase64Alphabet[(v >> 18) & 0x3F];
  dst[1] = kBase64Alphabet[(v >> 12) & 0x3F];
  dst[2] = rest > 1 ? kBase64Alphabet[(v >> 6) & 0x3F] : '=';
  dst[3] = '=';
  return dst + 4;
}

// Decoding: alphabet characters carry their value in place for each of the four
// positions of a group; anything else sets the top bit, which sends the group to the
// careful path.
constexpr uint32_t kNotAlphabet = 0x80000000u;
constexpr int kPadMark = -1;
constexpr int kForeignValue = 99;

struct Base64DecodeTables {
  std::array<int8_t, 256> value{};  // 0..63, kPadMark for "=", kForeignValue otherwise
  std::array<uint32_t, 256> shifted[4]{};
  constexpr Base64DecodeTables() {
    for (int c = 0; c < 256; ++c) {
      value[c] = static_cast<int8_t>(c == '=' ? kPadMark : kForeignValue);
      for (auto& table : shifted) table[c] = kNotAlphabet;
    }
    for (int v = 0; v < 64; ++v) {
      const auto c = static_cast<uint8_t>(kBase64Alphabet[v]);
      value[c] = static_cast<int8_t>(v);
      shifted[0][c] = static_cast<uint32_t>(v) << 18;
      shifted[1][c] = static_cast<uint32_t>(v) << 12;
      shifted[2][c] = static_cast<uint32_t>(v) << 6;
      shifted[3][c] = static_cast<uint32_t>(v);
    }
  }
};
constexpr Base64DecodeTables kBase64Decode;

// ---------------------------------------------------------------------------------------
// HTML / XML escaping

struct EscapeTable {
  // Replacement text per byte; an empty entry means the byte is copied as it is.
  std::array<std::string_view, 256> text{};
  constexpr EscapeTable() {
    constexpr std::string_view kPercent[32] = {
        "%00", "%01", "%02", "%03", "%04", "%05", "%06", "%07", "%08", "",    "",
        "%0B", "%0C", "",    "%0E", "%0F", "%10", "%11", "%12", "%13", "%14", "%15",
        "%16", "%17", "%18", "%19", "%1A", "%1B", "%1C", "%1D", "%1E", "%1F"};
    for (int i = 0; i < 32; ++i) text[i] = kPercent[i];
    text['"'] = "&quot;";
    text['&'] = "&amp;";
    text['<'] = "&lt;";
    text['>'] = "&gt;";
    text[169] = "&copy;";
    text[176] = "&#176;";
    text[177] = "&plusmn;";
    text[182] = "&para;";
  }
};
constexpr EscapeTable kEscape;

}  // namespace

std::string DecodeQuotedPrintable(std::string_view text) { return DecodeQuoted(text, false); }

std::string DecodeQEncoding(std::string_view text) { return DecodeQuoted(text, true); }

std::string EncodeBase64(std::string_view data) {
  const size_t n = data.size();
  if (n == 0) return {};
  constexpr size_t kBreakEvery = 70;  // a CR LF follows the group holding byte 70, 140, ...
  const size_t size = 4 * ((n + 2) / 3) + 2 * (n / kBreakEvery);
  std::string out(size, '\0');
  char* dst = out.data();
  const auto* src = reinterpret_cast<const unsigned char*>(data.data());

  size_t i = 0;
  size_t next_break = kBreakEvery;  // 1-based number of the byte that ends the next line
  while (i < n) {
    // The line runs to the end of the group that holds byte `next_break`.
    const size_t line_end = std::min(((next_break - 1) / 3) * 3 + 3, n);
    const size_t full = (line_end - i) / 3 * 3;
    dst = EncodeGroups(dst, src + i, full, n - i);
    i += full;
    if (i < line_end) {
      // The last, short group of the input.
      dst = EncodeShortGroup(dst, src + i, line_end - i);
      i = line_end;
    }
    if (n >= next_break) {
      *dst++ = '\r';
      *dst++ = '\n';
      next_break += kBreakEvery;
    }
  }
  return out;
}

void AppendBase64Lines(std::string_view data, std::string& out) {
  const size_t n = data.size();
  if (n == 0) return;
  constexpr size_t kLineBytes = 57;  // 76 characters a line
  const size_t lines = (n + kLineBytes - 1) / kLineBytes;
  const size_t start = out.size();
  out.resize(start + 4 * ((n + 2) / 3) + 2 * lines);
  char* dst = out.data() + start;
  const auto* src = reinterpret_cast<const unsigned char*>(data.data());
  size_t i = 0;
  while (i < n) {
    const size_t line_end = std::min(i + kLineBytes, n);
    const size_t full = (line_end - i) / 3 * 3;
    dst = EncodeGroups(dst, src + i, full, n - i);
    i += full;
    if (i < line_end) {
      // The last, short group of the input.
      dst = EncodeShortGroup(dst, src + i, line_end - i);
      i = line_end;
    }
    *dst++ = '\r';
    *dst++ = '\n';
  }
}

namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KX_BASE64_AVX2 1

// Decodes blocks of 32 alphabet characters into 24 bytes each (the lookups check and
// translate a whole block at once), and steps over the line breaks between them, from a
// group's start up to the first group that holds a character of another kind or fewer than
// 32 characters left. Stops at a group's start; bytes are written only for whole groups.
// MIME wraps base64 at 76 characters, a multiple of four, so its line breaks fall between
// groups and whole attachments go through here.
[[gnu::target("avx2")]] void DecodeBlocksAvx2(const unsigned char*& s, const unsigned char* end,
                                              unsigned char*& dst) {
  // Per low and high nibble, bit masks whose AND is zero exactly for the 64 alphabet
  // characters; per high nibble (with "/" apart), what to add to a character for its value.
  const __m256i lut_lo =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lut_hi =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lut_roll =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                       -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask_2f = _mm256_set1_epi8(0x2F);
  const __m256i zero = _mm256_setzero_si256();
  // Four 6-bit values to one 24-bit number per 32-bit lane, then its three bytes in order.
  const __m256i merge_pairs = _mm256_set1_epi32(0x01400140);
  const __m256i merge_halves = _mm256_set1_epi32(0x00011000);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                         1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  while (end - s >= 32) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(in, 4), mask_2f);
    const __m256i lo = _mm256_shuffle_epi8(lut_lo, _mm256_and_si256(in, mask_2f));
    const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
    const auto valid = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(lo, hi), zero)));
    const __m256i roll =
        _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(_mm256_cmpeq_epi8(in, mask_2f), hi_nibbles));
    const __m256i values = _mm256_add_epi8(in, roll);
    const __m256i packed = _mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(
            _mm256_madd_epi16(_mm256_maddubs_epi16(values, merge_pairs), merge_halves), order),
        gather);
    if (valid == 0xFFFFFFFFu) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(packed));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm256_extracti128_si256(packed, 1));
      s += 32;
      dst += 24;
      continue;
    }
    // The whole groups before the first other character, then the line breaks there: a
    // group cut by one is left to the caller, which finds an alphabet character at `s`.
    const int first = std::countr_zero(~valid);
    const int groups = first / 4;
    alignas(32) unsigned char bytes[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), packed);
    std::memcpy(dst, bytes, static_cast<size_t>(groups) * 3);
    dst += groups * 3;
    s += groups * 4;
    if (*s != '\r' && *s != '\n') return;
    while (s < end && (*s == '\r' || *s == '\n')) ++s;
  }
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// Decodes whole groups of alphabet characters, eight at a time, up to the first character
// outside the alphabet (or fewer than eight left); `s` and `dst` are left where it stopped.
template <class Table>
[[gnu::always_inline]] inline void DecodeWholeGroups(const Table& t, const unsigned char*& s,
                                                     const unsigned char* end,
                                                     unsigned char*& dst) {
#if defined(KX_BASE64_AVX2)
  if (end - s >= 32 && HasAvx2()) DecodeBlocksAvx2(s, end, dst);
#endif
  while (end - s >= 8) {
    const uint32_t a = t[0][s[0]] | t[1][s[1]] | t[2][s[2]] | t[3][s[3]];
    const uint32_t b = t[0][s[4]] | t[1][s[5]] | t[2][s[6]] | t[3][s[7]];
    if ((a | b) & kNotAlphabet) break;
    dst[0] = static_cast<unsigned char>(a >> 16);
    dst[1] = static_cast<unsigned char>(a >> 8);
    dst[2] = static_cast<unsigned char>(a);
    dst[3] = static_cast<unsigned char>(b >> 16);
    dst[4] = static_cast<unsigned char>(b >> 8);
    dst[5] = static_cast<unsigned char>(b);
    dst += 6;
    s += 8;
  }
}

}  // namespace

std::string DecodeBase64(std::string_view text) {
  const size_t n = text.size();
  // Three bytes per four characters at most, plus room for one whole-word store.
  std::string out = MakeByteBuffer(n / 4 * 3 + 4);
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = s + n;
  const auto& t = kBase64Decode.shifted;

  while (s < end) {
    // Fast path: four alphabet characters in a row.
    DecodeWholeGroups(t, s, end, dst);
    if (end - s >= 4) {
      const uint32_t a = t[0][s[0]] | t[1][s[1]] | t[2][s[2]] | t[3][s[3]];
      if (!(a & kNotAlphabet)) {
        dst[0] = static_cast<unsigned char>(a >> 16);
        dst[1] = static_cast<unsigned char>(a >> 8);
        dst[2] = static_cast<unsigned char>(a);
        dst += 3;
        s += 4;
        continue;
      }
    }
    // Line breaks are not part of the text at all.
    if (*s == '\r' || *s == '\n') {
      ++s;
      continue;
    }
    // Careful path: the next four characters that are not line breaks, taken as they
    // come ("=" as padding, foreign characters with the value 99).
    unsigned char group[4];
    int count = 0;
    const unsigned char* p = s;
    while (count < 4 && p < end) {
      if (*p != '\r' && *p != '\n') group[count++] = *p;
      ++p;
    }
    if (count < 4) break;  // characters after the last full group are ignored
    s = p;
    if (group[0] == '=') continue;
    int v[4];
    for (int k = 0; k < 4; ++k) {
      const int value = kBase64Decode.value[group[k]];
      // Padding adds no bits of its own.
      v[k] = value == kPadMark ? 0 : value;
    }
    *dst++ = static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4));
    if (group[2] == '=') continue;
    *dst++ = static_cast<unsigned char>((v[1] << 4) | (v[2] >> 2));
    if (group[3] == '=') continue;
    *dst++ = static_cast<unsigned char>((v[2] << 6) | v[3]);
  }
  out.resize(static_cast<size_t>(dst - reinterpret_cast<unsigned char*>(out.data())));
  return out;
}

std::string DecodeQuotedPrintableBody(std::string_view text) {
  // Every escape shrinks the text, so the input size bounds the output.
  std::string out = MakeByteBuffer(text.size());
  char* dst = out.data();
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const auto* equals =
        static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(end - p)));
    const char* const plain_end = equals == nullptr ? end : equals;
    std::memcpy(dst, p, static_cast<size_t>(plain_end - p));
    dst += plain_end - p;
    p = plain_end;
    if (p == end) break;
    ++p;                  // the "="
    if (p == end) break;  // an "=" at the very end is a soft break with nothing after it
    if (*p == '\r' || *p == '\n') {
      // A soft line break: the "=" and the one line break after it vanish.
      if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
      ++p;
      continue;
    }
    const int high = kHexValue[static_cast<unsigned char>(*p)];
    const int low = p + 1 < end ? kHexValue[static_cast<unsigned char>(p[1])] : -1;
    if (high < 0 || low < 0) {
      *dst++ = '=';  // starts no escape: kept as written, the text after it too
      continue;
    }
    *dst++ = static_cast<char>(high * 16 + low);
    p += 2;
  }
  out.resize(static_cast<size_t>(dst - out.data()));
  return out;
}

std::string DecodeBase64Body(std::string_view text) {
  const size_t n = text.size();
  // The room is reserved, not filled: the text is decoded in pieces into a buffer on the
  // stack, and each piece's bytes are appended, so the output is written once.
  std::string out = ReserveBuffer<std::string>(n / 4 * 3 + 3);
  constexpr size_t kPieceChars = 4096;  // at most 3072 bytes, plus a group begun before
  unsigned char piece[kPieceChars / 4 * 3 + 8];
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = s + n;
  const auto& t = kBase64Decode.shifted;
  uint32_t bits = 0;  // the group being gathered
  int have = 0;       // alphabet characters in it
  int pads = 0;
  bool ended = false;  // by padding
  while (s < end && !ended) {
    const unsigned char* const piece_end = s + std::min<size_t>(kPieceChars, end - s);
    auto* dst = piece;
    while (s < piece_end) {
      // Fast path, at a group's start only: whole groups of four alphabet characters.
      if (have == 0) {
        DecodeWholeGroups(t, s, piece_end, dst);
        if (s == piece_end) break;
      }
      const unsigned char c = *s++;
      const int value = kBase64Decode.value[c];
      if (value == kPadMark) {
        // Padding ends the text once the group it completes has its two characters.
        if (have >= 2 && have + ++pads >= 4) {
          ended = true;
          break;
        }
        continue;
      }
      if (value == kForeignValue) continue;  // not part of the text at all
      bits = (bits << 6) | static_cast<uint32_t>(value);
      if (++have == 4) {
        dst[0] = static_cast<unsigned char>(bits >> 16);
        dst[1] = static_cast<unsigned char>(bits >> 8);
        dst[2] = static_cast<unsigned char>(bits);
        dst += 3;
        bits = 0;
        have = 0;
        pads = 0;
      }
    }
    out.append(reinterpret_cast<const char*>(piece), static_cast<size_t>(dst - piece));
  }
  // A group cut short gives the whole bytes it holds: two characters one byte, three two.
  if (have == 2) {
    out.push_back(static_cast<char>(bits >> 4));
  } else if (have == 3) {
    out.push_back(static_cast<char>(bits >> 10));
    out.push_back(static_cast<char>(bits >> 2));
  }
  return out;
}

std::string DecodeUuencode(std::string_view text, std::string* name) {
  // Each line is a length character and groups of four characters of six bits each
  // (the character minus 32; "`" stands for 0).
  // A line of n characters gives at most three bytes per started group of four after its
  // length character, which with its line break is never more than n + 1 bytes. The room
  // is reserved, not filled: each line's bytes are appended once they are decoded.
  std::string out = ReserveBuffer<std::string>(text.size() + 3);
  bool begun = text.find("begin ") == std::string_view::npos;
  size_t pos = 0;
  while (pos < text.size()) {
    // Lines are short: a plain scan, where find_first_of would search its set per byte.
    size_t eol = pos;
    while (eol < text.size() && text[eol] != '\r' && text[eol] != '\n') ++eol;
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol;
    while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
    if (!begun) {
      if (line.starts_with("begin ")) {
        begun = true;
        if (name != nullptr) {
          // "begin 644 name": the name is what follows the mode.
          const size_t mode_end = line.find(' ', 6);
          *name = mode_end == std::string_view::npos ? std::string()
                                                     : std::string(line.substr(mode_end + 1));
        }
      }
      continue;
    }
    if (line == "end" || line.starts_with("end ")) break;
    if (line.empty()) continue;
    const auto six = [](char c) { return static_cast<uint32_t>((c - 32) & 63); };
    const size_t count = six(line[0]);  // at most 63 bytes a line
    char bytes[63 + 3];
    size_t taken = 0;
    size_t i = 1;
    auto put = [&](uint32_t group) {
      bytes[taken] = static_cast<char>(group >> 16);
      bytes[taken + 1] = static_cast<char>(group >> 8);
      bytes[taken + 2] = static_cast<char>(group);
      taken += 3;
    };
    for (; taken < count && i + 4 <= line.size(); i += 4) {
      put(six(line[i]) << 18 | six(line[i + 1]) << 12 | six(line[i + 2]) << 6 | six(line[i + 3]));
    }
    if (taken < count && i < line.size()) {
      // A last group cut short by the end of the line, filled up with "`".
      uint32_t group = 0;
      for (size_t k = 0; k < 4; ++k)
        group = group << 6 | six(i + k < line.size() ? line[i + k] : '`');
      put(group);
    }
    out.append(bytes, std::min(taken, count));
  }
  return out;
}

namespace {

// Bytes that quoted-printable text carries as they are: printable ASCII but "=".
constexpr std::array<bool, 256> MakeQpLiterals() {
  std::array<bool, 256> t{};
  for (int c = 33; c <= 126; ++c) t[c] = c != '=';
  return t;
}
constexpr std::array<bool, 256> kQpLiteral = MakeQpLiterals();

constexpr char kUpperHex[] = "0123456789ABCDEF";

}  // namespace

std::string EncodeQuotedPrintable(std::string_view text, bool end_with_break) {
  // Lines hold at most 75 characters before the "=" of a soft break, so no line of the
  // output is longer than 76.
  constexpr size_t kMaxColumn = 75;
  const size_t n = text.size();
  std::string out;
  out.reserve(n + n / 4 + 8);
  size_t column = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      out += "\r\n";
      column = 0;
      continue;
    }
    bool literal = kQpLiteral[c];
    if (c == ' ' || c == '\t') {
      // A blank at the end of a line would be taken for transport padding.
      literal = i + 1 < n && text[i + 1] != '\r' && text[i + 1] != '\n';
    } else if (c == 'F' && column == 0 && text.substr(i, 5) == "From ") {
      literal = false;  // mail stores rewrite a line starting "From " to ">From "
    }
    const size_t width = literal ? 1 : 3;
    if (column + width > kMaxColumn) {
      out += "=\r\n";
      column = 0;
    }
    if (literal) {
      out += static_cast<char>(c);
    } else {
      const char escape[3] = {'=', kUpperHex[c >> 4], kUpperHex[c & 0x0F]};
      out.append(escape, 3);
    }
    column += width;
  }
  if (end_with_break && !out.ends_with("\r\n")) out += "=\r\n";
  return out;
}

std::string EscapeHtmlText(std::string_view text, bool html_breaks) {
  const auto& table = kEscape.text;
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 16);
  const size_t n = text.size();
  size_t plain_start = 0;  // start of the run of bytes copied as they are
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::string_view replacement = table[c];
    bool skip_next = false;
    if (c == '\r' && html_breaks && i + 1 < n && text[i + 1] == '\n') {
      replacement = "<br>";
      skip_next = true;
    } else if (c == '\'' && !html_breaks) {
      replacement = "&apos;";
    }
    if (replacement.empty()) continue;
    out.append(text.data() + plain_start, i - plain_start);
    out.append(replacement);
    if (skip_next) ++i;
    plain_start = i + 1;
  }
  out.append(text.data() + plain_start, n - plain_start);
  return out;
}

}  // namespace kx
