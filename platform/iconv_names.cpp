// Which iconv charset implements each Windows code page.
//
// Every name here opens with glibc's iconv in both directions (tests/codepage checks
// that). Code pages glibc has no converter for are left out rather than mapped to a near
// relative, because a near relative silently gives wrong characters while a missing
// converter gives an empty text: 720 (Arabic DOS), the Mac Japanese, Chinese, Korean,
// Arabic, Hebrew, Greek, Romanian, Thai, Turkish and Croatian pages, 20000-20005 (Taiwan
// CNS, TCA, Eten, IBM 5550, TeleText, Wang), 20105, 20107 and 20108 (the IA5 IRV, Swedish
// and Norwegian sets, whose Windows tables we could not pin to one glibc ISO 646 set),
// 20833 and 20838 (Korean and Thai EBCDIC), 20924 (Latin-9 EBCDIC), 29001 (Europa), 52936
// (HZ) and the ISCII pages 57002-57011.
#include <cstdint>

#include "platform/ansi.h"

namespace kx {

namespace {

struct IconvName {
  uint32_t code_page;
  const char* name;
};

// Sorted by code page.
constexpr IconvName kIconvNames[] = {
    // EBCDIC and DOS
    {37, "IBM037"},
    {437, "IBM437"},
    {500, "IBM500"},
    {708, "ISO-8859-6"},  // ASMO 708 is the same Arabic set as ISO 8859-6
    {737, "CP737"},
    {775, "CP775"},
    {850, "CP850"},
    {852, "CP852"},
    {855, "CP855"},
    {857, "CP857"},
    {858, "CP858"},
    {860, "CP860"},
    {861, "CP861"},
    {862, "CP862"},
    {863, "CP863"},
    {864, "CP864"},
    {865, "CP865"},
    {866, "CP866"},
    {869, "CP869"},
    {870, "IBM870"},
    {874, "CP874"},
    {875, "IBM875"},
    // East Asian double-byte pages: the Microsoft variants
    {932, "CP932"},
    {936, "CP936"},
    {949, "CP949"},
    {950, "CP950"},
    {1026, "IBM1026"},
    {1047, "IBM1047"},
    {1140, "IBM1140"},
    {1141, "IBM1141"},
    {1142, "IBM1142"},
    {1143, "IBM1143"},
    {1144, "IBM1144"},
    {1145, "IBM1145"},
    {1146, "IBM1146"},
    {1147, "IBM1147"},
    {1148, "IBM1148"},
    {1149, "IBM1149"},
    {1200, "UTF-16LE"},
    {1201, "UTF-16BE"},
    {1250, "CP1250"},
    {1251, "CP1251"},
    {1252, "CP1252"},
    {1253, "CP1253"},
    {1254, "CP1254"},
    {1255, "CP1255"},
    {1256, "CP1256"},
    {1257, "CP1257"},
    {1258, "CP1258"},
    {1361, "JOHAB"},
    // Macintosh
    {10000, "MACINTOSH"},
    {10007, "CP10007"},  // Microsoft's Mac Cyrillic
    {10017, "MAC-UK"},   // Mac Ukrainian
    {10029, "MAC-CENTRALEUROPE"},
    {10079, "MAC-IS"},
    {12000, "UTF-32LE"},
    {12001, "UTF-32BE"},
    {20106, "ISO646-DE"},  // IA5 German is DIN 66003
    {20127, "ASCII"},
    {20261, "T.61-8BIT"},
    {20269, "ISO_6937"},
    // EBCDIC national pages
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
    {20866, "KOI8-R"},
    {20871, "IBM871"},
    {20880, "IBM880"},
    {20905, "IBM905"},
    {20932, "EUC-JP"},
    {20936, "GB2312"},
    {20949, "EUC-KR"},
    {21025, "IBM1025"},
    {21866, "KOI8-U"},
    // ISO 8859
    {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},
    {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"},
    {38598, "ISO-8859-8"},  // logical-order Hebrew: the same bytes
    // ISO 2022 and EUC
    {50220, "ISO-2022-JP"},
    {50221, "ISO-2022-JP-3"},  // also knows the half-width katakana set (ESC ( I)
    {50222, "ISO-2022-JP"},
    {50225, "ISO-2022-KR"},
    {50227, "ISO-2022-CN"},
    {51932, "EUC-JP-MS"},  // Microsoft's EUC-JP
    {51936, "EUC-CN"},
    {51949, "EUC-KR"},
    {54936, "GB18030"},
    {65000, "UTF-7"},
    {65001, "UTF-8"},
};

}  // namespace

const char* IconvNameOfCodePage(uint32_t code_page) {
  size_t low = 0;
  size_t high = sizeof(kIconvNames) / sizeof(kIconvNames[0]);
  while (low < high) {
    const size_t mid = (low + high) / 2;
    if (kIconvNames[mid].code_page < code_page) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low < sizeof(kIconvNames) / sizeof(kIconvNames[0]) &&
      kIconvNames[low].code_page == code_page) {
    return kIconvNames[low].name;
  }
  return nullptr;
}

}  // namespace kx
