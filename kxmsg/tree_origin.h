// What a loaded tree knows of where it came from: the format it was read from, the code
// page of its 8-bit text, and the conversion hook its caller set. A reader records it when
// it makes the tree, so that what the tree means never changes afterwards: library
// settings (the 8-bit text encoding, the fallback code page) apply to conversions made
// later, not to the text a tree already holds.
#pragma once

#include <cstdint>
#include <optional>

#include "../codepage/KXMsgCP.h"

namespace kx {

// The message formats the library reads.
enum class MessageFormat { kMsg, kTnef, kEml };

struct TreeOrigin {
  // The format the tree was read from; none for a tree built by code.
  std::optional<MessageFormat> format;
  // The code page of 8-bit values that the reader wrote itself (the .eml reader decodes
  // every text into the library's 8-bit text encoding of the moment of loading); 0 when
  // 8-bit values are the file's own bytes, in the code page their message names.
  uint32_t reader_text_code_page = 0;
  // The code page of 8-bit values of a message that names none, as set when the tree was
  // read; 0 for a tree built by code, which follows FallbackCodePage().
  uint32_t fallback_code_page = 0;
  // The host program's charset conversion, as set on the reader when it loaded.
  TKXMSGConvertCodepage convert_hook;

  // True when 8-bit values are the file's bytes as stored (not text the reader wrote).
  bool StoresFileText() const { return reader_text_code_page == 0; }
};

// The origin of trees that no reader made: nothing recorded, current settings apply.
const TreeOrigin& NoTreeOrigin();

}  // namespace kx
