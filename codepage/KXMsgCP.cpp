// Code page registry, charset conversion, the library's UTF-8 codec and the Cyrillic
// fallback tables.
#include "codepage/KXMsgCP.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "codepage/decimal.h"
#include "platform/ascii.h"
#include "platform/buffer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kx {

const TMsgCodePageData MsgCodePages[kMsgCodePageCount] = {
    {37, "IBM037"},
    {437, "IBM437"},
    {500, "IBM500"},
    {708, "ASMO-708"},
    {720, "DOS-720"},
    {737, "ibm737"},
    {775, "ibm775"},
    {850, "ibm850"},
    {852, "ibm852"},
    {855, "IBM855"},
    {857, "ibm857"},
    {858, "IBM00858"},
    {860, "IBM860"},
    {861, "ibm861"},
    {862, "DOS-862"},
    {863, "IBM863"},
    {864, "IBM864"},
    {865, "IBM865"},
    {866, "cp866"},
    {869, "ibm869"},
    {870, "IBM870"},
    {874, "windows-874"},
    {875, "cp875"},
    {932, "shift_jis"},
    {936, "gb2312"},
    {949, "ks_c_5601-1987"},
    {950, "big5"},
    {1026, "IBM1026"},
    {1047, "IBM01047"},
    {1140, "IBM01140"},
    {1141, "IBM01141"},
    {1142, "IBM01142"},
    {1143, "IBM01143"},
    {1144, "IBM01144"},
    {1145, "IBM01145"},
    {1146, "IBM01146"},
    {1147, "IBM01147"},
    {1148, "IBM01148"},
    {1149, "IBM01149"},
    {1200, "utf-16"},
    {1201, "unicodeFFFE"},
    {1250, "windows-1250"},
    {1251, "windows-1251"},
    {1252, "Windows-1252"},
    {1253, "windows-1253"},
    {1254, "windows-1254"},
    {1255, "windows-1255"},
    {1256, "windows-1256"},
    {1257, "windows-1257"},
    {1258, "windows-1258"},
    {1361, "Johab"},
    {10000, "macintosh"},
    {10001, "x-mac-japanese"},
    {10002, "x-mac-chinesetrad"},
    {10003, "x-mac-korean"},
    {10004, "x-mac-arabic"},
    {10005, "x-mac-hebrew"},
    {10006, "x-mac-greek"},
    {10007, "x-mac-cyrillic"},
    {10008, "x-mac-chinesesimp"},
    {10010, "x-mac-romanian"},
    {10017, "x-mac-ukrainian"},
    {10021, "x-mac-thai"},
    {10029, "x-mac-ce"},
    {10079, "x-mac-icelandic"},
    {10081, "x-mac-turkish"},
    {10082, "x-mac-croatian"},
    {12000, "utf-32"},
    {12001, "utf-32BE"},
    {20000, "x-Chinese-CNS"},
    {20001, "x-cp20001"},
    {20002, "x-Chinese-Eten"},
    {20003, "x-cp20003"},
    {20004, "x-cp20004"},
    {20005, "x-cp20005"},
    {20105, "x-IA5"},
    {20106, "x-IA5-German"},
    {20107, "x-IA5-Swedish"},
    {20108, "x-IA5-Norwegian"},
    {20127, "us-ascii"},
    {20261, "x-cp20261"},
    {20269, "x-cp20269"},
    {20273, "IBM273"},
    {20277, "IBM277"},
    {20278, "IBM278"},
    {20280, "IBM280"},
    {20284, "IBM284"},
    {20285, "IBM285"},
    {20290, "IBM290"},
    {20297, "IBM297"},
    {20420, "IBM420"},
    {20423, "IBM423"},
    {20424, "IBM424"},
    {20833, "x-EBCDIC-KoreanExtended"},
    {20838, "IBM-Thai"},
    {20866, "koi8-r"},
    {20871, "IBM871"},
    {20880, "IBM880"},
    {20905, "IBM905"},
    {20924, "IBM00924"},
    {20932, "EUC-JP"},
    {20936, "x-cp20936"},
    {20949, "x-cp20949"},
    {21025, "cp1025"},
    {21866, "koi8-u"},
    {28591, "iso-8859-1"},
    {28592, "iso-8859-2"},
    {28593, "iso-8859-3"},
    {28594, "iso-8859-4"},
    {28595, "iso-8859-5"},
    {28596, "iso-8859-6"},
    {28597, "iso-8859-7"},
    {28598, "iso-8859-8"},
    {28599, "iso-8859-9"},
    {28603, "iso-8859-13"},
    {28605, "iso-8859-15"},
    {29001, "x-Europa"},
    {38598, "iso-8859-8-i"},
    {50220, "iso-2022-jp"},
    {50221, "csISO2022JP"},
    {50222, "iso-2022-jp"},
    {50225, "iso-2022-kr"},
    {50227, "x-cp50227"},
    {51932, "euc-jp"},
    {51936, "EUC-CN"},
    {51949, "euc-kr"},
    {52936, "hz-gb-2312"},
    {54936, "GB18030"},
    {57002, "x-iscii-de"},
    {57003, "x-iscii-be"},
    {57004, "x-iscii-ta"},
    {57005, "x-iscii-te"},
    {57006, "x-iscii-as"},
    {57007, "x-iscii-or"},
    {57008, "x-iscii-ka"},
    {57009, "x-iscii-ma"},
    {57010, "x-iscii-gu"},
    {57011, "x-iscii-pa"},
    {65000, "utf-7"},
    {65001, "utf-8"},
};

namespace {

std::string AsciiUpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

// The first registry row whose name equals `name` regardless of ASCII case, or nullptr.
const TMsgCodePageData* FindRowByName(std::string_view name) {
  for (const TMsgCodePageData& row : MsgCodePages) {
    if (EqualsIgnoringAsciiCase(row.Name, name)) return &row;
  }
  return nullptr;
}

}  // namespace

int32_t CharsetToCodePage(const std::string& name) {
  const std::string upper = AsciiUpperCase(name);
  for (const TMsgCodePageData& row : MsgCodePages) {
    if (EqualsIgnoringAsciiCase(row.Name, upper)) return row.CodePage;
  }
  if (upper.compare(0, 8, "WINDOWS-") == 0) {
    bool ok = false;
    const int32_t value = ParseDecimal(std::string_view(upper).substr(8), ok);
    return ok ? value : 0;
  }
  return 0;
}

std::string CodePageToCharset(int32_t code_page) {
  for (const TMsgCodePageData& row : MsgCodePages) {
    if (row.CodePage == code_page) return row.Name;
  }
  return "windows-" + std::to_string(code_page);
}

void ConvertCharset(const std::string& name, bool encode, std::u16string& value) {
  // Encoded bytes travel one unit per byte, whatever the library's 8-bit text encoding:
  // widening them as 8-bit text would lose every byte that is not valid in it (any byte
  // of a legacy charset is invalid UTF-8).
  if (value.empty() || EqualsIgnoringAsciiCase(name, "iso-8859-1")) return;
  if (EqualsIgnoringAsciiCase(name, "utf-8")) {
    if (encode) {
      value = BytesToUnits(EncodeUtf8Text(value));
    } else {
      value = DecodeUtf8Text(UnitsToBytes(value));
    }
    return;
  }
  if (const TMsgCodePageData* row = FindRowByName(name)) {
    // Every registry code page fits the 16 bits the platform conversions take.
    const auto code_page = static_cast<uint16_t>(row->CodePage);
    if (encode) {
      value = BytesToUnits(WideToCodePage(value, code_page));
    } else {
      value = CodePageToWide(UnitsToBytes(value), code_page);
    }
    return;
  }
  std::string bytes = UnitsToBytes(value);
  TranslateCyrillic(CyrillicTableOf(name), ctNone, bytes);
  value = BytesToUnits(bytes);
}

void DefaultConvertToCodepage(const void* /*sender*/, const std::string& code_page,
                              std::string& value) {
  std::u16string wide = WidenAnsi(value);
  ConvertCharset(code_page, true, wide);
  value = UnitsToBytes(wide);
}

void DefaultConvertFromCodepage(const void* /*sender*/, const std::string& code_page,
                                std::string& value) {
  std::u16string wide = BytesToUnits(value);
  ConvertCharset(code_page, false, wide);
  value = NarrowAnsi(wide);
}

std::string EncodeUtf8Text(std::u16string_view text) {
  // A surrogate pair is one character and goes out as its four-byte form, as UTF-8
  // requires (two three-byte halves are not UTF-8 and other readers reject them); a
  // surrogate on its own keeps the three-byte form, so nothing is lost.
  const auto paired = [&](size_t i) {
    return text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
           text[i + 1] <= 0xDFFF;
  };
  // Measure first so the output is allocated once.
  size_t size = 0;
  for (const char16_t unit : text) size += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
  std::string out(size, '\0');
  char* dst = out.data();
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit < 0x80) {
      *dst++ = static_cast<char>(unit);
    } else if (unit < 0x800) {
      *dst++ = static_cast<char>(0xC0 | (unit >> 6));
      *dst++ = static_cast<char>(0x80 | (unit & 0x3F));
    } else if (paired(i)) {
      const uint32_t c = 0x10000 + ((unit - 0xD800u) << 10) + (text[i + 1] - 0xDC00u);
      *dst++ = static_cast<char>(0xF0 | (c >> 18));
      *dst++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *dst++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *dst++ = static_cast<char>(0x80 | (c & 0x3F));
      ++i;
    } else {
      *dst++ = static_cast<char>(0xE0 | (unit >> 12));
      *dst++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      *dst++ = static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  // Each pair took four bytes where six were measured.
  out.resize(static_cast<size_t>(dst - out.data()));
  return out;
}

namespace {

// Decodes the UTF-8 sequences of src[i, n) that start before `limit` (one may run on
// past it). With kWrite each unit goes to dst, which needs room for the units plus 16;
// without, the bytes are only checked. Returns false at a malformed sequence or one cut
// short by n. `i` and `dst` are left where decoding stopped.
// Inlined into each caller: as a call of its own it ran about a tenth slower.
template <bool kWrite>
[[gnu::always_inline]] inline bool DecodeUtf8Run(const unsigned char* src, size_t n, size_t limit,
                                                 size_t& position, char16_t*& out) {
  // Worked on in locals, which the compiler keeps in registers.
  size_t i = position;
  char16_t* dst = out;
  const auto stop = [&](bool ok) {
    position = i;
    out = dst;
    return ok;
  };
  while (i < limit) {
    const unsigned lead = src[i];
    if (lead < 0x80) {
#if defined(__SSE2__)
      // A lone ASCII byte (a blank between words of another script) is not worth a block.
      if (i + 16 <= n && src[i + 1] < 0x80) {
        // Sixteen at once where the vector unit is there to widen them.
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        if constexpr (kWrite) {
          const __m128i zero = _mm_setzero_si128();
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(block, zero));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_unpackhi_epi8(block, zero));
        }
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(block));
        const size_t ascii = high == 0 ? 16 : static_cast<size_t>(std::countr_zero(high));
        if constexpr (kWrite) dst += ascii;
        i += ascii;
        continue;
      }
#endif
      if (i + 8 <= n && src[i + 1] < 0x80) {
        // Widen eight bytes at once and keep as many as are ASCII.
        uint64_t block;
        std::memcpy(&block, src + i, 8);
        if constexpr (kWrite) {
          for (int k = 0; k < 8; ++k) dst[k] = src[i + k];
        }
        const uint64_t high = block & 0x8080808080808080ULL;
        size_t ascii = 8;
        if (high != 0) {
          ascii = static_cast<size_t>(std::endian::native == std::endian::little
                                          ? std::countr_zero(high) / 8
                                          : std::countl_zero(high) / 8);
        }
        if constexpr (kWrite) dst += ascii;
        i += ascii;
      } else {
        if constexpr (kWrite) *dst++ = static_cast<char16_t>(lead);
        ++i;
      }
    } else if (lead >= 0xF0 && i + 3 < n && (src[i + 1] & 0xC0) == 0x80 &&
               (src[i + 2] & 0xC0) == 0x80 && (src[i + 3] & 0xC0) == 0x80) {
      // A four-byte form: one character beyond the 16-bit range, a surrogate pair.
      const uint32_t c = ((lead & 0x07u) << 18) | ((src[i + 1] & 0x3Fu) << 12) |
                         ((src[i + 2] & 0x3Fu) << 6) | (src[i + 3] & 0x3Fu);
      if constexpr (kWrite) {
        if (c >= 0x10000 && c <= 0x10FFFF) {
          *dst++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
          *dst++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
          *dst++ = static_cast<char16_t>(c <= 0xFFFF ? c : 0xFFFD);  // overlong, or past Unicode
        }
      }
      i += 4;
    } else if (lead & 0x20) {
      if (i + 2 >= n) return stop(false);
      const unsigned second = src[i + 1];
      const unsigned third = src[i + 2];
      if ((second & 0xC0) != 0x80 || (third & 0xC0) != 0x80) return stop(false);
      if constexpr (kWrite) {
        *dst++ =
            static_cast<char16_t>(((lead & 0x0F) << 12) | ((second & 0x3F) << 6) | (third & 0x3F));
      }
      i += 3;
    } else {
      if (i + 1 >= n) return stop(false);
      const unsigned second = src[i + 1];
      if ((second & 0xC0) != 0x80) return stop(false);
      if constexpr (kWrite) *dst++ = static_cast<char16_t>(((lead & 0x1F) << 6) | (second & 0x3F));
      i += 2;
    }
  }
  return stop(true);
}

}  // namespace

std::u16string DecodeUtf8Text(std::string_view bytes) {
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  // A result never has more units than the input has bytes, and a block of sixteen is
  // only written where sixteen bytes remain.
  std::u16string out = MakeBuffer<std::u16string>(n);
  char16_t* dst = out.data();
  size_t i = 0;
  if (!DecodeUtf8Run<true>(src, n, n, i, dst)) return {};
  out.resize(static_cast<size_t>(dst - out.data()));
  return out;
}

bool DecodeUtf8ToAnsi(std::string& bytes) {
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  char16_t* unused = nullptr;
  if (!DecodeUtf8Run<false>(src, n, n, i, unused)) return false;
  // When the library's 8-bit text is UTF-8 itself, text that is already in that form is
  // its own result.
  if (SystemAnsiCodePage() == kCodePageUtf8 && IsAnsiUtf8(bytes)) return true;

  // Piece by piece, each piece's ANSI text written over bytes already read. A piece that
  // would overtake the reading (no single-byte or double-byte code page makes a text
  // longer than its UTF-8 form, but nothing is assumed) moves the rest to a new string.
  constexpr size_t kPiece = 1 << 16;
  std::u16string units(kPiece + 16 + 1, u'\0');
  std::string spill;
  bool spilled = false;
  size_t written = 0;
  size_t carried = 0;  // a high surrogate held back for the next piece
  i = 0;
  while (i < n) {
    char16_t* dst = units.data() + carried;
    DecodeUtf8Run<true>(src, n, std::min(n, i + kPiece), i, dst);
    size_t count = static_cast<size_t>(dst - units.data());
    carried = 0;
    // Keep a surrogate pair together for code pages that convert it as one character.
    if (i < n && count > 0 && units[count - 1] >= 0xD800 && units[count - 1] <= 0xDBFF) {
      carried = 1;
      --count;
    }
    const std::string text = NarrowAnsi(std::u16string_view(units.data(), count));
    if (carried) units[0] = units[count];
    if (!spilled && written + text.size() <= i) {
      std::memcpy(bytes.data() + written, text.data(), text.size());
      written += text.size();
    } else {
      if (!spilled) {
        spill.assign(bytes, 0, written);
        spilled = true;
      }
      spill += text;
    }
  }
  if (spilled) {
    bytes = std::move(spill);
  } else {
    bytes.resize(written);
  }
  return true;
}

// The four byte translation tables. The KOI8-U table is stored as a KOI8-U to
// windows-1251 map of the same shape as the KOI8-R one: ASCII stays, every byte that has
// a windows-1251 counterpart gets it, and the box-drawing bytes that have none stay as
// they are. A table that rewrote ASCII would corrupt every text it touched.
const uint8_t CyrillicTables[4][256] = {
    // ctNone: identity.
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
     0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D,
     0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C,
     0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B,
     0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A,
     0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
     0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
     0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77,
     0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86,
     0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95,
     0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4,
     0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3,
     0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2,
     0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD1,
     0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0,
     0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
     0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE,
     0xFF},
    // ctWin1251: windows-1251 to code page 866.
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
     0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
     0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
     0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
     0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
     0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
     0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
     0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
     // 80..8F
     0x3F, 0x3F, 0x27, 0x3F, 0x22, 0x3A, 0xC5, 0xD8, 0x3F, 0x25, 0x3F, 0x3C, 0x3F, 0x3F, 0x3F, 0x3F,
     // 90..9F
     0x3F, 0x27, 0x27, 0x22, 0x22, 0x07, 0x2D, 0x2D, 0x3F, 0x54, 0x3F, 0x3E, 0x3F, 0x3F, 0x3F, 0x3F,
     // A0..AF
     0xFF, 0xF6, 0xF7, 0x3F, 0xFD, 0x3F, 0xB3, 0x15, 0xF0, 0x63, 0xF2, 0x3C, 0xBF, 0x2D, 0x52, 0xF4,
     // B0..BF
     0xF8, 0x2B, 0x49, 0x69, 0x3F, 0xE7, 0x14, 0xFA, 0xF1, 0xFC, 0xF3, 0x3E, 0x3F, 0x3F, 0x3F, 0xF5,
     // C0..DF -> 80..9F
     0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
     0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
     // E0..EF -> A0..AF
     0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
     // F0..FF -> E0..EF
     0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE,
     0xEF},
    // ctKoi8R: KOI8-R to windows-1251.
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
     0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
     0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
     0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
     0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
     0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
     0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
     0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
     0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
     0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
     0xA0, 0xA1, 0xA2, 0xB8, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
     0xB0, 0xB1, 0xB2, 0xA8, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
     // C0..CF
     0xFE, 0xE0, 0xE1, 0xF6, 0xE4, 0xE5, 0xF4, 0xE3, 0xF5, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE,
     // D0..DF
     0xEF, 0xFF, 0xF0, 0xF1, 0xF2, 0xF3, 0xE6, 0xE2, 0xFC, 0xFB, 0xE7, 0xF8, 0xFD, 0xF9, 0xF7, 0xFA,
     // E0..EF
     0xDE, 0xC0, 0xC1, 0xD6, 0xC4, 0xC5, 0xD4, 0xC3, 0xD5, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE,
     // F0..FF
     0xCF, 0xDF, 0xD0, 0xD1, 0xD2, 0xD3, 0xC6, 0xC2, 0xDC, 0xDB, 0xC7, 0xD8, 0xDD, 0xD9, 0xD7,
     0xDA},
    // ctKoi8U: KOI8-U to windows-1251.
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
     0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
     0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
     0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
     0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
     0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
     0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
     0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
     // 80..8F: box drawing, no windows-1251 counterpart
     0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
     // 90..9F: no-break space, degree sign and middle dot have counterparts
     0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0xA0, 0x9B, 0xB0, 0x9D, 0xB7, 0x9F,
     // A0..AF: ё and the lower-case Ukrainian letters
     0xA0, 0xA1, 0xA2, 0xB8, 0xBA, 0xA5, 0xB3, 0xBF, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xB4, 0xAE, 0xAF,
     // B0..BF: Ё, the upper-case Ukrainian letters and the copyright sign
     0xB0, 0xB1, 0xB2, 0xA8, 0xAA, 0xB5, 0xB2, 0xAF, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xA5, 0xBE, 0xA9,
     // C0..FF: the Russian letters, as in KOI8-R
     0xFE, 0xE0, 0xE1, 0xF6, 0xE4, 0xE5, 0xF4, 0xE3, 0xF5, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE,
     0xEF, 0xFF, 0xF0, 0xF1, 0xF2, 0xF3, 0xE6, 0xE2, 0xFC, 0xFB, 0xE7, 0xF8, 0xFD, 0xF9, 0xF7, 0xFA,
     0xDE, 0xC0, 0xC1, 0xD6, 0xC4, 0xC5, 0xD4, 0xC3, 0xD5, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE,
     0xCF, 0xDF, 0xD0, 0xD1, 0xD2, 0xD3, 0xC6, 0xC2, 0xDC, 0xDB, 0xC7, 0xD8, 0xDD, 0xD9, 0xD7,
     0xDA},
};

TCyrillicTable CyrillicTableOf(const std::string& name) {
  const std::string upper = AsciiUpperCase(name);
  if (upper.find("WINDOWS-1251") != std::string::npos ||
      upper.find("X-1251") != std::string::npos) {
    return ctWin1251;
  }
  if (upper.find("KOI8-R") != std::string::npos) return ctKoi8R;
  if (upper.find("KOI8-U") != std::string::npos) return ctKoi8U;
  return ctNone;
}

void TranslateCyrillic(TCyrillicTable from_table, TCyrillicTable to_table, std::string& s) {
  if (s.empty()) return;
  const auto from = static_cast<unsigned>(from_table);
  const auto to = static_cast<unsigned>(to_table);
  // A selector outside the four tables is treated as the identity.
  const uint8_t* first = CyrillicTables[from < 4 ? from : 0];
  const uint8_t* second = CyrillicTables[to < 4 ? to : 0];
  uint8_t combined[256];
  for (int b = 0; b < 256; ++b) combined[b] = second[first[b]];
  for (char& c : s) c = static_cast<char>(combined[static_cast<unsigned char>(c)]);
}

}  // namespace kx
