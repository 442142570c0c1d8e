// Double-byte code pages (Shift-JIS, GBK, Korean, Big5 and their EUC forms) widened
// through a table: iconv converts text in them at a few dozen cycles a character, and the
// RTF and 8-bit bodies of East Asian mail are long.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kx::detail {

// The code pages whose characters are one or two bytes (their longer forms, where they
// have any, go to iconv) and that keep no state between characters.
bool IsDoubleBytePage(uint32_t code_page);

// Widens `bytes` of a double-byte code page through its table, built from iconv the
// first time the page is asked for. False, with `out` unspecified, when the page keeps
// state between characters, is no double-byte page, or the text holds a sequence the
// table does not know (a lone lead byte, an unassigned pair, a longer form): the caller
// then converts it through iconv, which decides what such bytes become.
bool WidenDoubleByte(std::string_view bytes, uint32_t code_page, std::u16string& out);

}  // namespace kx::detail
