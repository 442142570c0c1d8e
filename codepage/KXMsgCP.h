// Code page registry and charset conversion: MIME charset names <-> Windows code pages,
// conversion of text between a named charset and ANSI text, the library's own UTF-8
// codec, and the conversion hook a host program can put in place of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "../platform/ansi.h"  // CodePageToWide, WideToCodePage

namespace kx {

// The conversion hook: Sender is the object on whose behalf the text is converted,
// code_page the charset name, value the text, which the handler replaces by its
// converted form.
using TKXMSGConvertCodepage =
    std::function<void(const void* sender, const std::string& code_page, std::string& value)>;

struct TMsgCodePageData {
  int32_t CodePage;
  const char* Name;
};

inline constexpr int kMsgCodePageCount = 140;
extern const TMsgCodePageData MsgCodePages[kMsgCodePageCount];

// The code page of a charset name (first registry row, ASCII case ignored; then
// "WINDOWS-<n>"), 0 when none.
int32_t CharsetToCodePage(const std::string& name);
// The charset name of a code page, spelled as stored, else "windows-<n>".
std::string CodePageToCharset(int32_t code_page);

// Converts `value` in place: with `encode`, text to the bytes of charset `name`, one
// UTF-16 unit per byte (BytesToUnits); without, bytes of that charset in that form to text.
void ConvertCharset(const std::string& name, bool encode, std::u16string& value);
// The conversions used when no hook is assigned: the library's 8-bit text to bytes of the
// charset, and bytes of the charset to the library's 8-bit text.
void DefaultConvertToCodepage(const void* sender, const std::string& code_page, std::string& value);
void DefaultConvertFromCodepage(const void* sender, const std::string& code_page,
                                std::string& value);

// The library's UTF-8 codec over 16-bit units: a surrogate pair is one four-byte sequence,
// a surrogate on its own three bytes; the decoder accepts overlong forms and gives an
// empty result for malformed input.
std::string EncodeUtf8Text(std::u16string_view text);
std::u16string DecodeUtf8Text(std::string_view bytes);
// NarrowAnsi(DecodeUtf8Text(bytes)) in place and piece by piece, so a large text takes no
// extra memory. Returns false, leaving the bytes as they are, where DecodeUtf8Text would
// give an empty result for non-empty bytes.
bool DecodeUtf8ToAnsi(std::string& bytes);

enum TCyrillicTable : uint8_t { ctNone = 0, ctWin1251 = 1, ctKoi8R = 2, ctKoi8U = 3 };
extern const uint8_t CyrillicTables[4][256];
TCyrillicTable CyrillicTableOf(const std::string& name);
void TranslateCyrillic(TCyrillicTable from_table, TCyrillicTable to_table, std::string& s);

}  // namespace kx
