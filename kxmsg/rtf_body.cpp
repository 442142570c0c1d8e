/*
 * Finds a message's RTF body, undoes its compression where needed, and turns it into HTML or plain
 * text. The functions that classify or render a list all start from RtfBodyBytes, and its empty
 * result stands for having no RTF body. Nothing is cached, so each call looks up and decodes the
 * body again.
 */
#include "kxmsg/rtf_body.h"

#include <cstring>

#include "html/html_cleaner.h"
#include "kxmsg/compressed_rtf.h"
#include "platform/utf8.h"
#include "kxmsg/tags_internal.h"

namespace kx {

namespace {

// Reads the four bytes at offset 8 as a little-endian number: 01 02 03 04 gives 0x04030201. The
// size test comes first to keep that read in bounds, and it also turns away a header with nothing
// after it.
bool HasStreamHeader(const std::string& bytes) {
  if (bytes.size() <= kRtfHeaderSize) return false;
  uint32_t magic = 0;
  for (int i = 3; i >= 0; --i) magic = (magic << 8) | static_cast<uint8_t>(bytes[8 + i]);
  return magic == kRtfMagicCompressed || magic == kRtfMagicUncompressed;
}

}  // namespace

std::string RtfBodyBytes(const TMSGProperties& list) {
  const TMSGProperty* node = list.FindProperty(IdKey(kCompressedRtfId), true, !list.IsTopLevel());
  if (node == nullptr) return {};
  const Variant& value = node->Value();
  std::string bytes = value.Kind() == VarKind::kBytes ? value.Bytes() : value.ToAnsi();
  // A reader that keeps the stream as stored (TNEF) leaves the decoding to us.
  if (HasStreamHeader(bytes)) {
    // DecompressRtfStream needs both variables as arguments; their values are not used afterwards.
    uint8_t kind = kRtfKindNone;
    int64_t value_size = 0;
    bytes = DecompressRtfStream(bytes, kind, value_size);
  }
  return bytes;
}

RtfBodyKind RtfBodyKindOfList(const TMSGProperties& list) {
  return RtfBodyKindOf(RtfBodyBytes(list));
}

std::u16string RenderedHtmlBody(const TMSGProperties& list) {
  const std::string rtf = RtfBodyBytes(list);
  return rtf.empty() ? std::u16string() : RenderRtfAsHtml(rtf);
}

std::u16string HtmlBodyForMime(const TMSGProperties& list) {
  std::u16string html = list.GetHTMLBody();
  if (!html.empty()) return html;
  const std::string rtf = RtfBodyBytes(list);
  if (rtf.empty()) return {};
  // This test must precede the cleaning below, which would otherwise alter the message's own HTML.
  if (RtfBodyKindOf(rtf) == RtfBodyKind::kEncapsulatedHtml) return RenderRtfAsHtml(rtf);
  constexpr std::string_view kUtf8Declaration = "<meta charset=\"utf-8\">";
  std::string page = html::CleanHtml(ToUtf8(RenderRtfAsHtml(rtf)));
  // Removes the first exact match; a page without this spelling stays unchanged.
  if (const size_t at = page.find(kUtf8Declaration); at != std::string::npos) {
    page.erase(at, kUtf8Declaration.size());
  }
  return FromUtf8(page);
}

std::u16string RenderedTextBody(const TMSGProperties& list) {
  const std::string rtf = RtfBodyBytes(list);
  return rtf.empty() ? std::u16string() : RenderRtfAsText(rtf);
}

}  // namespace kx
