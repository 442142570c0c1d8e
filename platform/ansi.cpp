#include "platform/ansi.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/buffer.h"
#include "platform/double_byte.h"
#include "platform/thread_memo.h"
#include "platform/utf8.h"
#include "platform/widen_ascii.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kx {

namespace {

#if defined(__SSE2__)
using detail::WidenAscii16;
#endif

// windows-1252 upper half. The five bytes Windows leaves unassigned (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the C1 controls of the same value, as the Windows conversion does.
constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The iconv descriptors a thread has opened, kept for its later conversions: opening one
// looks the charsets up in the gconv cache and may load a module, which cost more than
// converting a typical header or body. A handful covers the charsets of a mailbox; the
// oldest goes when a new pair needs room. Each thread has its own, so no lock is taken.
class IconvDescriptors {
 public:
  IconvDescriptors() = default;
  IconvDescriptors(const IconvDescriptors&) = delete;
  IconvDescriptors& operator=(const IconvDescriptors&) = delete;
  ~IconvDescriptors() {
    for (Entry& entry : entries_) {
      if (entry.cd != kNone) iconv_close(entry.cd);
    }
  }

  // A descriptor from `from` to `to` in its initial shift state; kNone when iconv knows
  // either charset not.
  iconv_t Get(const char* to, const char* from) {
    for (Entry& entry : entries_) {
      if (entry.cd != kNone && entry.to == to && entry.from == from) {
        iconv(entry.cd, nullptr, nullptr, nullptr, nullptr);
        return entry.cd;
      }
    }
    iconv_t cd = iconv_open(to, from);
    if (cd == kNone) return kNone;
    Entry& slot = entries_[next_];
    next_ = (next_ + 1) % kCount;
    if (slot.cd != kNone) iconv_close(slot.cd);
    slot = Entry{to, from, cd};
    return cd;
  }

  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

 private:
  struct Entry {
    std::string to, from;
    iconv_t cd = kNone;
  };
  static constexpr size_t kCount = 8;
  Entry entries_[kCount];
  size_t next_ = 0;
};

// Runs one iconv conversion over the whole input. Returns false when iconv does not know
// one of the charsets. Invalid input sequences are skipped, unconvertible characters
// become `replacement` (already in the target charset).
bool IconvConvert(const char* to, const char* from, const char* in, size_t in_size,
                  std::string& out, std::string_view replacement, size_t unit) {
  thread_local IconvDescriptors descriptors;
  iconv_t cd = descriptors.Get(to, from);
  if (cd == IconvDescriptors::kNone) return false;
  out.clear();
  out.resize(in_size * 4 + 16);
  char* in_ptr = const_cast<char*>(in);
  size_t in_left = in_size;
  size_t used = 0;
  while (true) {
    char* out_ptr = out.data() + used;
    size_t out_left = out.size() - used;
    size_t rc = iconv(cd, in_left ? &in_ptr : nullptr, &in_left, &out_ptr, &out_left);
    used = out.size() - out_left;
    if (rc != static_cast<size_t>(-1)) {
      if (in_left == 0) break;
      continue;
    }
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else if (errno == EILSEQ || errno == EINVAL) {
      // Skip one input unit and put the replacement in its place.
      size_t skip = std::min(unit, in_left);
      in_ptr += skip;
      in_left -= skip;
      if (out.size() - used < replacement.size() + 16) out.resize(out.size() * 2 + 16);
      std::memcpy(out.data() + used, replacement.data(), replacement.size());
      used += replacement.size();
      if (in_left == 0) break;
    } else {
      break;
    }
  }
  // Flush any shift state (ISO-2022).
  char* out_ptr = out.data() + used;
  size_t out_left = out.size() - used;
  if (out_left < 16) {
    out.resize(out.size() + 16);
    out_ptr = out.data() + used;
    out_left = out.size() - used;
  }
  iconv(cd, nullptr, nullptr, &out_ptr, &out_left);
  used = out.size() - out_left;
  out.resize(used);
  return true;
}

// Widens through a 256-entry table. Eight bytes are looked up per step and the result is
// appended from a small buffer, so the output is written once and never zero-filled
// first: on large texts that fill costs as much as the conversion. Where the table keeps
// ASCII as it is (`ascii_same`), runs of ASCII bytes (most of an RTF or HTML body) are
// widened sixteen at a time without the table.
static_assert(std::endian::native == std::endian::little, "eight-byte steps assume little-endian");
std::u16string WidenThroughTable(std::string_view bytes, const std::array<char16_t, 256>& to_wide,
                                 bool ascii_same) {
  std::u16string text = ReserveBuffer<std::u16string>(bytes.size());
  const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
  const char16_t* table = to_wide.data();
  constexpr size_t kChunk = 2048;
  char16_t chunk[kChunk];
  for (size_t done = 0; done < bytes.size();) {
    const size_t count = std::min(kChunk, bytes.size() - done);
    const uint8_t* const from = in + done;
    size_t i = 0;
    while (i + 8 <= count) {
#if defined(__SSE2__)
      if (ascii_same) {
        while (i + 16 <= count && WidenAscii16(from + i, chunk + i)) i += 16;
        if (i + 8 > count) break;
      }
#endif
      uint64_t word;
      std::memcpy(&word, from + i, sizeof word);
      const uint64_t low =
          uint64_t{table[word & 0xFF]} | uint64_t{table[(word >> 8) & 0xFF]} << 16 |
          uint64_t{table[(word >> 16) & 0xFF]} << 32 | uint64_t{table[(word >> 24) & 0xFF]} << 48;
      const uint64_t high =
          uint64_t{table[(word >> 32) & 0xFF]} | uint64_t{table[(word >> 40) & 0xFF]} << 16 |
          uint64_t{table[(word >> 48) & 0xFF]} << 32 | uint64_t{table[(word >> 56) & 0xFF]} << 48;
      std::memcpy(chunk + i, &low, sizeof low);
      std::memcpy(chunk + i + 4, &high, sizeof high);
      i += 8;
    }
    for (; i < count; ++i) chunk[i] = table[from[i]];
    text.append(chunk, count);
    done += count;
  }
  return text;
}

std::u16string BytesToU16(const std::string& utf16le) {
  std::u16string text(utf16le.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(static_cast<uint8_t>(utf16le[2 * i]) |
                                    (static_cast<uint8_t>(utf16le[2 * i + 1]) << 8));
  }
  return text;
}

std::string U16ToBytes(std::u16string_view text) {
  std::string bytes(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return bytes;
}

// UTF-8 in both directions. With `keep_surrogates` a surrogate that is not part of a
// pair is written as its own three-byte sequence and read back from it (the form some
// call generalized UTF-8), so that the library's 8-bit text holds any UTF-16 text without
// loss; without it an unpaired surrogate becomes U+FFFD, as standard UTF-8 requires.
// Invalid input bytes become U+FFFD, one for each maximal bad subsequence.
std::string EncodeUtf8(std::u16string_view text, bool keep_surrogates) {
  std::string out = ReserveBuffer<std::string>(text.size() + text.size() / 2);
  char buf[1024 + 4];
  size_t used = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    if (used >= 1024) {
      out.append(buf, used);
      used = 0;
    }
    uint32_t c = text[i];
    if (c < 0x80) {
      buf[used++] = static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
        ++i;
      } else if (!keep_surrogates) {
        c = 0xFFFD;
      }
    }
    if (c < 0x800) {
      buf[used++] = static_cast<char>(0xC0 | (c >> 6));
      buf[used++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      buf[used++] = static_cast<char>(0xE0 | (c >> 12));
      buf[used++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buf[used++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      buf[used++] = static_cast<char>(0xF0 | (c >> 18));
      buf[used++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      buf[used++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buf[used++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.append(buf, used);
  return out;
}

std::u16string DecodeUtf8(std::string_view text, bool keep_surrogates,
                          Utf8Counts* counts = nullptr) {
  std::u16string out = ReserveBuffer<std::u16string>(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  char16_t buf[1024 + 2];
  size_t used = 0;
  size_t i = 0;
  while (i < n) {
    if (used >= 1024) {
      out.append(buf, used);
      used = 0;
    }
#if defined(__SSE2__)
    // Runs of ASCII sixteen bytes a step where the vector unit widens them.
    if (i + 16 <= n && used + 16 <= 1024 && WidenAscii16(s + i, buf + used)) {
      used += 16;
      i += 16;
      continue;
    }
#endif
    // Runs of ASCII eight bytes a step.
    if (i + 8 <= n && used + 8 <= 1024) {
      uint64_t word;
      std::memcpy(&word, s + i, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        for (int k = 0; k < 8; ++k) buf[used + k] = static_cast<char16_t>(s[i + k]);
        used += 8;
        i += 8;
        continue;
      }
    }
    uint32_t c = s[i];
    if (c < 0x80) {
      buf[used++] = static_cast<char16_t>(c);
      ++i;
      continue;
    }
    size_t len;
    uint32_t lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      c &= 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      c &= 0x0F;
      if (c == 0) lo = 0xA0;
      if (c == 0x0D && !keep_surrogates) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      c &= 0x07;
      if (c == 0) lo = 0x90;
      if (c == 4) hi = 0x8F;
    } else {
      buf[used++] = u'\xFFFD';
      if (counts != nullptr) ++counts->bad;
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k < len && i + k < n; ++k) {
      const uint32_t b = s[i + k];
      if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) break;
      c = (c << 6) | (b & 0x3F);
    }
    if (k < len) {
      buf[used++] = u'\xFFFD';
      if (counts != nullptr) ++counts->bad;
      i += k;
      continue;
    }
    if (counts != nullptr) ++counts->good;
    if (c >= 0x10000) {
      c -= 0x10000;
      buf[used++] = static_cast<char16_t>(0xD800 + (c >> 10));
      buf[used++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      buf[used++] = static_cast<char16_t>(c);
    }
    i += len;
  }
  out.append(buf, used);
  return out;
}

// Table-driven conversion for one single-byte code page: 256 entries to widen and a
// 65536-entry reverse map to narrow.
struct SingleByteTable {
  std::array<char16_t, 256> to_wide{};
  bool ascii_same = false;               // bytes 0x00-0x7F widen to themselves
  std::unique_ptr<uint8_t[]> from_wide;  // 0 means "not mapped" except for U+0000
};

std::unique_ptr<SingleByteTable> BuildSingleByteTable(uint32_t code_page) {
  if (code_page == 65001) return nullptr;
  auto table = std::make_unique<SingleByteTable>();
  if (code_page == 1252) {
    for (int b = 0; b < 256; ++b) {
      table->to_wide[b] = (b >= 0x80 && b < 0xA0) ? k1252High[b - 0x80] : static_cast<char16_t>(b);
    }
  } else {
    const char* name = IconvNameOfCodePage(code_page);
    if (name == nullptr) return nullptr;
    iconv_t cd = iconv_open("UTF-16LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    for (int b = 0; b < 256; ++b) {
      char in = static_cast<char>(b);
      char out[8];
      char* in_ptr = &in;
      size_t in_left = 1;
      char* out_ptr = out;
      size_t out_left = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
      if (rc == static_cast<size_t>(-1) || sizeof out - out_left != 2) {
        // A byte the code page leaves unassigned keeps its value, so that it still
        // survives widen-then-narrow; a lead byte means this is no single-byte page.
        if (rc == static_cast<size_t>(-1) && errno == EINVAL) {
          iconv_close(cd);
          return nullptr;
        }
        table->to_wide[b] = static_cast<char16_t>(b);
      } else {
        table->to_wide[b] = static_cast<char16_t>(static_cast<uint8_t>(out[0]) |
                                                  (static_cast<uint8_t>(out[1]) << 8));
      }
    }
    iconv_close(cd);
  }
  table->ascii_same = true;
  for (int b = 0; b < 0x80; ++b) table->ascii_same = table->ascii_same && table->to_wide[b] == b;
  table->from_wide = std::make_unique<uint8_t[]>(65536);
  std::memset(table->from_wide.get(), 0, 65536);
  // Fill high bytes first so that, where two bytes widen to the same character, the
  // lower byte wins.
  for (int b = 255; b >= 0; --b) table->from_wide[table->to_wide[b]] = static_cast<uint8_t>(b);
  return table;
}

// Narrows through a table's reverse map; a character the code page lacks becomes "?".
std::string NarrowThroughTable(std::u16string_view text, const SingleByteTable& table) {
  std::string bytes(text.size(), '\0');
  const uint8_t* from_wide = table.from_wide.get();
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const uint8_t b = from_wide[c];
    bytes[i] = static_cast<char>((b == 0 && c != 0) ? '?' : b);
  }
  return bytes;
}

struct AnsiState {
  uint32_t code_page = kDefaultAnsiCodePage;
  const SingleByteTable* table = nullptr;  // null for UTF-8 and multi-byte code pages
};

std::mutex g_tables_mutex;
std::unordered_map<uint32_t, std::unique_ptr<SingleByteTable>>& Tables() {
  static std::unordered_map<uint32_t, std::unique_ptr<SingleByteTable>> tables;
  return tables;
}

// Code pages of 16- or 32-bit units: no 8-bit text is in them.
bool IsWideCodePage(uint32_t code_page) {
  return code_page == 1200 || code_page == 1201 || code_page == 12000 || code_page == 12001;
}

// Returns the table for a code page (built once), or null for a multi-byte or unknown one.
const SingleByteTable* TableFor(uint32_t code_page, bool& known) {
  // The values of one message share a code page: converting them takes no lock.
  struct Answer {
    const SingleByteTable* table = nullptr;
    bool known = false;
  };
  thread_local detail::ThreadMemo<uint32_t, Answer> memo;
  if (const Answer* answer = memo.Find(code_page)) {
    known = answer->known;
    return answer->table;
  }
  std::lock_guard<std::mutex> lock(g_tables_mutex);
  auto& tables = Tables();
  auto it = tables.find(code_page);
  if (it == tables.end()) {
    it = tables.emplace(code_page, BuildSingleByteTable(code_page)).first;
  }
  known = !IsWideCodePage(code_page) && (code_page == kCodePageUtf8 || it->second != nullptr ||
                                         IconvNameOfCodePage(code_page) != nullptr);
  memo.Remember(code_page, Answer{it->second.get(), known});
  return it->second.get();
}

// Every state ever selected is kept: readers on other threads may still hold an older
// one, and there are only as many as code pages ever selected.
std::vector<std::unique_ptr<AnsiState>>& States() {
  static std::vector<std::unique_ptr<AnsiState>> states;
  return states;
}

const AnsiState* MakeState(uint32_t code_page, const SingleByteTable* table) {
  std::lock_guard<std::mutex> lock(g_tables_mutex);
  States().push_back(std::make_unique<AnsiState>(AnsiState{code_page, table}));
  return States().back().get();
}

std::atomic<const AnsiState*> g_state{nullptr};

const AnsiState& State() {
  const AnsiState* state = g_state.load(std::memory_order_acquire);
  if (state == nullptr) {
    static const AnsiState* initial = [] {
      bool known = false;
      const SingleByteTable* table = TableFor(kDefaultAnsiCodePage, known);
      return MakeState(kDefaultAnsiCodePage, table);
    }();
    const AnsiState* expected = nullptr;
    g_state.compare_exchange_strong(expected, initial);
    state = g_state.load(std::memory_order_acquire);
  }
  return *state;
}

std::atomic<uint32_t> g_fallback_code_page{kDefaultFallbackCodePage};

std::u16string CodePageToWideAll(std::string_view bytes, uint32_t code_page) {
  const char* name = IconvNameOfCodePage(code_page);
  if (name == nullptr) return {};
  std::u16string wide;
  if (detail::WidenDoubleByte(bytes, code_page, wide)) return wide;
  std::string out;
  if (!IconvConvert("UTF-16LE", name, bytes.data(), bytes.size(), out, "\xFD\xFF", 1)) return {};
  return BytesToU16(out);
}

std::string WideToCodePageAll(std::u16string_view text, uint32_t code_page) {
  const char* name = IconvNameOfCodePage(code_page);
  if (name == nullptr) return {};
  std::string in = U16ToBytes(text);
  std::string out;
  if (!IconvConvert(name, "UTF-16LE", in.data(), in.size(), out, "?", 2)) return {};
  return out;
}

// The ISO-2022 pages (Japanese, Korean, Chinese), which shift between character sets by
// escape sequences and SO/SI.
bool IsIso2022Page(uint32_t code_page) {
  switch (code_page) {
    case 50220:
    case 50221:
    case 50222:
    case 50225:
    case 50227:
      return true;
    default:
      return false;
  }
}

// Whether text of ASCII bytes alone (`ascii`, an RTF body always, whatever code page it
// names) reads in a multi-byte code page as those characters, so that it widens byte for
// byte without iconv. The pages that keep no state between characters do; the ISO-2022
// pages do for text without their escape and shift bytes (ESC, SO, SI) and DEL: they
// start in ASCII and stay there. Each page is confirmed against iconv once: where its table maps
// 0x5C to the yen sign, say, the page goes through iconv whole as before.
bool MultiByteKeepsAscii(uint32_t code_page, std::string_view ascii) {
  const bool shifts = IsIso2022Page(code_page);
  if (!shifts && !detail::IsDoubleBytePage(code_page)) return false;
  // ISO-2022-JP reads DEL as no character at all: text holding one is left to iconv too.
  if (shifts) {
    for (const char special : {'\x0E', '\x0F', '\x1B', '\x7F'}) {
      if (std::memchr(ascii.data(), special, ascii.size()) != nullptr) return false;
    }
  }
  thread_local detail::ThreadMemo<uint32_t, bool> memo;
  if (const bool* keeps = memo.Find(code_page)) return *keeps;
  static std::unordered_map<uint32_t, bool> checked;
  std::lock_guard<std::mutex> lock(g_tables_mutex);
  auto it = checked.find(code_page);
  if (it == checked.end()) {
    std::string plain;
    std::u16string expected;
    for (int b = 0; b < 0x80; ++b) {
      if (shifts && (b == 0x0E || b == 0x0F || b == 0x1B || b == 0x7F)) continue;
      plain += static_cast<char>(b);
      expected += static_cast<char16_t>(b);
    }
    const char* name = IconvNameOfCodePage(code_page);
    std::string out;
    const bool keeps =
        name != nullptr &&
        IconvConvert("UTF-16LE", name, plain.data(), plain.size(), out, "\xFD\xFF", 1) &&
        BytesToU16(out) == expected;
    it = checked.emplace(code_page, keeps).first;
  }
  memo.Remember(code_page, it->second);
  return it->second;
}

}  // namespace

uint32_t SystemAnsiCodePage() { return State().code_page; }

bool SetSystemAnsiCodePage(uint32_t code_page) {
  bool known = false;
  const SingleByteTable* table = TableFor(code_page, known);
  if (!known) return false;
  g_state.store(MakeState(code_page, table), std::memory_order_release);
  return true;
}

uint32_t FallbackCodePage() { return g_fallback_code_page.load(std::memory_order_relaxed); }

bool SetFallbackCodePage(uint32_t code_page) {
  if (!IsConvertibleCodePage(code_page)) return false;
  g_fallback_code_page.store(code_page, std::memory_order_relaxed);
  return true;
}

bool IsConvertibleCodePage(uint32_t code_page) {
  bool known = false;
  TableFor(code_page, known);
  return known;
}

std::u16string WidenCodePage(std::string_view bytes, uint32_t code_page) {
  if (bytes.empty()) return {};
  bool known = false;
  const SingleByteTable* table = TableFor(code_page, known);
  if (!known) {
    code_page = FallbackCodePage();
    table = TableFor(code_page, known);
  }
  if (table != nullptr) return WidenThroughTable(bytes, table->to_wide, table->ascii_same);
  if (code_page == kCodePageUtf8) return DecodeUtf8(bytes, true);
  if (IsAscii(bytes) && MultiByteKeepsAscii(code_page, bytes)) return DecodeUtf8(bytes, true);
  return CodePageToWideAll(bytes, code_page);
}

bool IsAscii(std::string_view bytes) {
  // Bodies are checked whole before their charset is converted: 32 bytes a step.
  const char* p = bytes.data();
  const size_t n = bytes.size();
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    uint64_t words[4];
    std::memcpy(words, p + i, sizeof words);
    if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) != 0) return false;
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    if ((word & kHighBits) != 0) return false;
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  }
  return true;
}

bool IsAnsiUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, s + i, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const uint32_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + len > n || s[i + 1] < lo || s[i + 1] > hi) return false;
    for (size_t k = 2; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

bool TryWidenAnsiUtf8(std::string_view bytes, std::u16string& text) {
  // The decoder's broken pieces are exactly the sequences IsAnsiUtf8 rejects.
  Utf8Counts counts;
  text = DecodeUtf8(bytes, true, &counts);
  return counts.bad == 0;
}

std::u16string BytesToUnits(std::string_view bytes) {
  std::u16string units = ReserveBuffer<std::u16string>(bytes.size());
  units.resize(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) units[i] = static_cast<uint8_t>(bytes[i]);
  return units;
}

std::string UnitsToBytes(std::u16string_view units) {
  std::string bytes = ReserveBuffer<std::string>(units.size());
  bytes.resize(units.size());
  for (size_t i = 0; i < units.size(); ++i) bytes[i] = static_cast<char>(units[i] & 0xFF);
  return bytes;
}

std::u16string WidenAnsi(std::string_view bytes) {
  const AnsiState& state = State();
  if (state.table != nullptr)
    return WidenThroughTable(bytes, state.table->to_wide, state.table->ascii_same);
  if (state.code_page == kCodePageUtf8) return DecodeUtf8(bytes, true);
  return CodePageToWideAll(bytes, state.code_page);
}

std::string NarrowAnsi(std::u16string_view text) {
  const AnsiState& state = State();
  if (state.table != nullptr) return NarrowThroughTable(text, *state.table);
  if (state.code_page == kCodePageUtf8) return EncodeUtf8(text, true);
  return WideToCodePageAll(text, state.code_page);
}

std::u16string CodePageToWide(std::string_view bytes, uint16_t code_page) {
  size_t zero = bytes.find('\0');
  if (zero != std::string_view::npos) bytes = bytes.substr(0, zero);
  if (bytes.empty()) return {};
  // 1252 goes through our own table, so the five bytes iconv rejects keep their value
  // as they do on Windows.
  if (code_page == 1252) {
    bool known = false;
    const SingleByteTable* table = TableFor(1252, known);
    return WidenThroughTable(bytes, table->to_wide, table->ascii_same);
  }
  if (code_page == kCodePageUtf8) return DecodeUtf8(bytes, false);
  if (IsAscii(bytes) && MultiByteKeepsAscii(code_page, bytes)) return DecodeUtf8(bytes, false);
  return CodePageToWideAll(bytes, code_page);
}

std::string WideToCodePage(std::u16string_view text, uint16_t code_page) {
  size_t zero = text.find(u'\0');
  if (zero != std::u16string_view::npos) text = text.substr(0, zero);
  if (text.empty()) return {};
  if (code_page == 1252) {
    bool known = false;
    return NarrowThroughTable(text, *TableFor(1252, known));
  }
  if (code_page == kCodePageUtf8) return EncodeUtf8(text, false);
  return WideToCodePageAll(text, code_page);
}

std::string Utf16ToUtf8(std::u16string_view text) { return EncodeUtf8(text, false); }

std::u16string Utf8ToUtf16(std::string_view text, Utf8Counts* counts) {
  return DecodeUtf8(text, false, counts);
}

// The callers' UTF-8 is the form the library's own 8-bit text takes under UTF-8, so that
// nothing a message holds is lost on the way out.
std::string ToUtf8(std::u16string_view text) { return EncodeUtf8(text, true); }
std::u16string FromUtf8(std::string_view text) { return DecodeUtf8(text, true); }

}  // namespace kx
