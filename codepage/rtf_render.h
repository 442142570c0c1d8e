// RTF bodies for people: the original HTML or text of an encapsulated body, and any RTF
// rendered as HTML or as plain text. The old residue filter (rtf_html.h) stays for the
// callers that rely on its output.
//
// Results are UTF-16; the text is decoded by the code pages the RTF names (\ansicpg and
// each font's \fcharset or \cpg), so nothing depends on the process's 8-bit code page.
// Work is one pass over the input, and every result holds at most
// kRtfRenderOutputFactor UTF-16 units per input byte plus kRtfRenderOutputSlack (a
// rendering that would grow beyond that is cut off, its open elements closed).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "codepage/rtf_reader.h"  // RtfBodyKind, RtfBodyKindOf, kRtfMaxGroupDepth

namespace kx {

inline constexpr size_t kRtfRenderOutputFactor = 16;
inline constexpr size_t kRtfRenderOutputSlack = 4096;

// The original HTML of a \fromhtml1 body, or the original text of a \fromtext body; empty
// for native RTF. Tags come from the \*\htmltag groups, RTF-only text between \htmlrtf
// and \htmlrtf0 is left out, \par and \line give CR LF and \tab a tab.
std::u16string DeEncapsulateRtf(std::string_view rtf);

// An HTML document for the body. An encapsulated HTML body gives its original HTML (the
// message's own, as trustworthy as any HTML body); an encapsulated text body gives that
// text, escaped; native RTF is rendered: paragraphs, alignment, character formats, fonts,
// colours, lists, tables, hyperlinks and pictures. The rendering is safe to show: all text
// is escaped, there is no script, and the only references are data: images (PNG and JPEG)
// and http, https and mailto link targets.
std::u16string RenderRtfAsHtml(std::string_view rtf);

// The body as plain text: paragraphs end in CR LF, table cells are separated by tabs and
// rows end in CR LF, list markers stay in front of their items. An encapsulated text body
// gives its original; any other body gives the text its RTF shows.
std::u16string RenderRtfAsText(std::string_view rtf);

}  // namespace kx
