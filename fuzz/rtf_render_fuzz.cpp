// Feeds arbitrary bytes to the RTF renderings as an RTF text and checks what must always
// hold: each result stays within its bound of the input size, the de-encapsulated body is
// empty exactly for native RTF, and the rendered HTML closes what it opens at the top.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codepage/rtf_render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view rtf(reinterpret_cast<const char*>(data), size);
  const size_t bound = size * kx::kRtfRenderOutputFactor + kx::kRtfRenderOutputSlack;

  const std::u16string original = kx::DeEncapsulateRtf(rtf);
  if (original.size() > bound) __builtin_trap();
  if (kx::RtfBodyKindOf(rtf) == kx::RtfBodyKind::kNative && !original.empty()) __builtin_trap();

  const std::u16string html = kx::RenderRtfAsHtml(rtf);
  // The document frame and the closing tags may pass the bound by a fixed amount.
  if (html.size() > bound + 1024) __builtin_trap();
  if (kx::RtfBodyKindOf(rtf) == kx::RtfBodyKind::kNative) {
    if (!std::u16string_view(html).ends_with(u"</body></html>\n")) __builtin_trap();
    // No markup can come from the text: a "<script" would have been escaped.
    if (html.find(u"<script") != std::u16string::npos) __builtin_trap();
  }

  const std::u16string text = kx::RenderRtfAsText(rtf);
  if (text.size() > bound) __builtin_trap();
  return 0;
}
