// The RTF body of a message as RTF bytes, and what people see of it: the HTML and plain
// text renderings of codepage/rtf_render.h, for callers that have a property list.
#pragma once

#include <string>

#include "codepage/rtf_render.h"
#include "kxmsg/property.h"

namespace kx {

// The RTF text of the list's RTF body (0x1009), or "" when it has none. A value still in
// the compressed-RTF stream form is decoded first. Looked up as the body accessors do:
// an embedded message's list also searches its child lists.
std::string RtfBodyBytes(const TMSGProperties& list);

// The kind of the list's RTF body (native when there is none).
RtfBodyKind RtfBodyKindOfList(const TMSGProperties& list);

// The HTML body a message is written with as MIME: its stored HTML body; else, for a
// message that keeps only RTF, the HTML the RTF carries (\fromhtml1) as it is, that being
// the message's own HTML body, or the rendering of other RTF, cleaned like every page we
// write and without a charset declaration of its own (a part's Content-Type names it).
std::u16string HtmlBodyForMime(const TMSGProperties& list);

// RenderRtfAsHtml / RenderRtfAsText of the list's RTF body; "" when it has none.
std::u16string RenderedHtmlBody(const TMSGProperties& list);
std::u16string RenderedTextBody(const TMSGProperties& list);

}  // namespace kx
