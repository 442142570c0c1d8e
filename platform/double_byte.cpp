#include "platform/double_byte.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/ansi.h"
#include "platform/thread_memo.h"
#include "platform/widen_ascii.h"

namespace kx::detail {

namespace {

// What a byte or a pair of bytes widens to; kNoChar where the table leaves it to iconv.
constexpr char16_t kNoChar = 0xFFFF;

struct DoubleByteTable {
  std::array<char16_t, 256> single{};  // a byte on its own
  std::array<bool, 256> lead{};        // a byte that starts a pair
  // Pairs by lead byte (0x80-0xFF) and trail byte.
  std::array<char16_t, 128 * 256> pairs{};
  bool ascii_same = true;  // bytes 0x00-0x7F widen to themselves
};

// One character of `length` bytes through iconv: the UTF-16 unit it gives, kNoChar when
// it gives none or more than one, and `incomplete` when iconv wants more bytes.
char16_t ConvertOne(iconv_t cd, const unsigned char* in, size_t length, bool& incomplete) {
  char* in_ptr = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
  size_t in_left = length;
  char out[8];
  char* out_ptr = out;
  size_t out_left = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  const size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  incomplete = rc == static_cast<size_t>(-1) && errno == EINVAL;
  if (rc == static_cast<size_t>(-1) || in_left != 0 || sizeof out - out_left != 2) return kNoChar;
  const auto unit = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                          static_cast<unsigned char>(out[1]) << 8);
  return unit;  // a character that is U+FFFF itself is left to iconv too
}

// Builds the table from iconv, a character at a time (about 33,000 calls, once a page);
// null when iconv does not know the page or it has lead bytes below 0x80.
std::unique_ptr<DoubleByteTable> BuildTable(uint32_t code_page) {
  const char* name = IconvNameOfCodePage(code_page);
  if (name == nullptr) return nullptr;
  iconv_t cd = iconv_open("UTF-16LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  auto table = std::make_unique<DoubleByteTable>();
  bool usable = true;
  for (unsigned b = 0; b < 256 && usable; ++b) {
    const unsigned char one[1] = {static_cast<unsigned char>(b)};
    bool incomplete = false;
    table->single[b] = ConvertOne(cd, one, 1, incomplete);
    table->lead[b] = incomplete;
    if (b < 0x80) {
      if (incomplete) usable = false;
      table->ascii_same = table->ascii_same && table->single[b] == b;
      continue;
    }
    char16_t* row = table->pairs.data() + (b - 0x80) * 256;
    for (unsigned t = 0; t < 256; ++t) {
      const unsigned char two[2] = {static_cast<unsigned char>(b), static_cast<unsigned char>(t)};
      bool longer = false;
      row[t] = incomplete ? ConvertOne(cd, two, 2, longer) : kNoChar;
    }
  }
  iconv_close(cd);
  if (!usable) return nullptr;
  return table;
}

const DoubleByteTable* TableFor(uint32_t code_page) {
  // The values of one message share a code page: converting them takes no lock.
  thread_local ThreadMemo<uint32_t, const DoubleByteTable*> memo;
  if (const DoubleByteTable* const* table = memo.Find(code_page)) return *table;
  static std::mutex mutex;
  static std::unordered_map<uint32_t, std::unique_ptr<DoubleByteTable>> tables;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = tables.find(code_page);
  if (it == tables.end()) it = tables.emplace(code_page, BuildTable(code_page)).first;
  memo.Remember(code_page, it->second.get());
  return it->second.get();
}

}  // namespace

bool IsDoubleBytePage(uint32_t code_page) {
  switch (code_page) {
    case 932:    // Shift-JIS (Windows)
    case 936:    // GBK
    case 949:    // Unified Hangul
    case 950:    // Big5
    case 20932:  // EUC-JP
    case 20936:  // GB2312
    case 51932:  // EUC-JP
    case 51936:  // EUC-CN
    case 51949:  // EUC-KR
    case 54936:  // GB18030
      return true;
    default:
      return false;
  }
}

bool WidenDoubleByte(std::string_view bytes, uint32_t code_page, std::u16string& out) {
  if (!IsDoubleBytePage(code_page)) return false;
  const DoubleByteTable* table = TableFor(code_page);
  if (table == nullptr) return false;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  // Never more units than bytes; the unused end is cut off at the finish.
  out.resize(n);
  char16_t* to = out.data();
  size_t used = 0;
  size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    if (table->ascii_same) {
      while (i + 16 <= n && WidenAscii16(in + i, to + used)) {
        i += 16;
        used += 16;
      }
      if (i == n) break;
    }
#endif
    const unsigned char b = in[i];
    if (!table->lead[b]) {
      const char16_t unit = table->single[b];
      if (unit == kNoChar) return false;
      to[used++] = unit;
      ++i;
      continue;
    }
    if (i + 1 >= n) return false;
    const char16_t unit = table->pairs[(b - 0x80) * 256 + in[i + 1]];
    if (unit == kNoChar) return false;
    to[used++] = unit;
    i += 2;
  }
  out.resize(used);
  return true;
}

}  // namespace kx::detail
