// Which iconv charset implements each Windows code page.
#include <cstdint>

#include "platform/ansi.h"

namespace kx {

namespace {

struct IconvName {
  uint32_t code_page;
  const char* name;
};

// glibc iconv names; code pages glibc has no converter for are left out.
constexpr IconvName kIconvNames[] = {
    {37, "IBM037"},         {437, "IBM437"},        {500, "IBM500"},
    {708, "ISO-8859-6"},    {720, "CP720"},         {737, "CP737"},
    {775, "CP775"},         {850, "CP850"},         {852, "CP852"},
    {855, "CP855"},         {857, "CP857"},         {858, "CP858"},
    {860, "CP860"},         {861, "CP861"},         {862, "CP862"},
    {863, "CP863"},         {864, "CP864"},         {865, "CP865"},
    {866, "CP866"},         {869, "CP869"},         {870, "IBM870"},
    {874, "CP874"},         {875, "IBM875"},        {932, "CP932"},
    {936, "CP936"},         {949, "CP949"},         {950, "BIG5"},
    {1026, "IBM1026"},      {1047, "IBM1047"},      {1140, "IBM1140"},
    {1141, "IBM1141"},      {1142, "IBM1142"},      {1143, "IBM1143"},
    {1144, "IBM1144"},      {1145, "IBM1145"},      {1146, "IBM1146"},
    {1147, "IBM1147"},      {1148, "IBM1148"},      {1149, "IBM1149"},
    {1200, "UTF-16LE"},     {1201, "UTF-16BE"},     {1250, "CP1250"},
    {1251, "CP1251"},       {1252, "CP1252"},       {1253, "CP1253"},
    {1254, "CP1254"},       {1255, "CP1255"},       {1256, "CP1256"},
    {1257, "CP1257"},       {1258, "CP1258"},       {1361, "JOHAB"},
    {10000, "MACINTOSH"},   {10004, "MAC-ARABIC"},  {10006, "MAC-GREEK"},
    {10007, "MAC-CYRILLIC"},{10017, "MAC-UK"},      {10029, "MAC-CENTRALEUROPE"},
    {10079, "MAC-IS"},      {10081, "MAC-TURKISH"}, {10082, "MAC-CROATIAN"},
    {12000, "UTF-32LE"},    {12001, "UTF-32BE"},    {20127, "ASCII"},
    {20273, "IBM273"},      {20277, "IBM277"},      {20278, "IBM278"},
    {20280, "IBM280"},      {20284, "IBM284"},      {20285, "IBM285"},
    {20290, "IBM290"},      {20297, "IBM297"},      {20420, "IBM420"},
    {20423, "IBM423"},      {20424, "IBM424"},      {20838, "IBM-THAI"},
    {20866, "KOI8-R"},      {20871, "IBM871"},      {20880, "IBM880"},
    {20905, "IBM905"},      {20924, "IBM1047"},     {20932, "EUC-JP"},
    {20936, "GB2312"},      {21025, "CP1025"},      {21866, "KOI8-U"},
    {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},  {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},  {28595, "ISO-8859-5"},  {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},  {28598, "ISO-8859-8"},  {28599, "ISO-8859-9"},
    {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"}, {38598, "ISO-8859-8"},
    {50220, "ISO-2022-JP"}, {50221, "ISO-2022-JP-1"}, {50222, "ISO-2022-JP"},
    {50225, "ISO-2022-KR"}, {50227, "ISO-2022-CN"}, {51932, "EUC-JP"},
    {51936, "GB2312"},      {51949, "EUC-KR"},      {52936, "HZ-GB-2312"},
    {54936, "GB18030"},     {65000, "UTF-7"},       {65001, "UTF-8"},
};

}  // namespace

const char* IconvNameOfCodePage(uint32_t code_page) {
  for (const IconvName& row : kIconvNames) {
    if (row.code_page == code_page) return row.name;
  }
  return nullptr;
}

}  // namespace kx
