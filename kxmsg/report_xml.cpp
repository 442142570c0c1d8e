// The XML report: the well-known fields and, when asked, every property with its
// sub-properties. Well-formed XML 1.0 for every message: what no document may hold is
// written visibly, and a value holding "]]>" spans two character-data sections.
#include <string>

#include "kxmsg/KXMSGCnst.h"
#include "kxmsg/output_writers.h"
#include "kxmsg/report_common.h"
#include "kxmsg/reports.h"

namespace kx {

namespace {

using report::Ascii;
using report::Encoding;
using report::Escaped;
using report::LineWriter;
using report::Markup;

// Walks the tree recursively, indenting two spaces per depth: the top call passes 1, so its
// elements start after two spaces and their sub-properties after four.
void WriteElements(LineWriter& out, const TMSGProperties& list, int depth,
                   const Encoding& encoding) {
  const std::u16string indent(static_cast<size_t>(depth) * 2, u' ');
  for (const auto& item : list) {
    const TMSGProperty& property = *item;
    out.Line(indent + u"<PROPERTY TAGID=\"" + report::TagText(property.TagID()) + u"\">");
    out.Line(indent + u"<CATEGORY>" + report::CategoryText(property) + u"</CATEGORY>");
    // The escaping kind has to match the place: inside a character-data section an entity such as
    // &amp; would be read literally, so kXml would not do here.
    out.Line(indent + u"<VALUE><![CDATA[" +
             Escaped(property.GetValueText(), Markup::kCdata, encoding) + u"]]></VALUE>");
    out.Line(indent + u"</PROPERTY>");
    if (property.SubProperties().Empty()) continue;
    // SUBPROPERTIES comes after the closed PROPERTY element, as its sibling. A reader pairs the
    // two by position, so nothing may be written between them.
    out.Line(indent + u"<SUBPROPERTIES>");
    WriteElements(out, property.SubProperties(), depth + 1, encoding);
    out.Line(indent + u"</SUBPROPERTIES>");
  }
}

}  // namespace

void WriteXmlReport(const TMSGProperties& tree, TStream& stream, const WriteOptions& options) {
  report::WriteReport(stream, [&](LineWriter& out, const Encoding& encoding) {
    // XML allows nothing before this declaration, so it must stay the first line written.
    out.Line(u"<?xml version=\"1.0\" encoding=\"" + Ascii(encoding.Charset()) +
             u"\" standalone=\"yes\"?>");
    // The banner goes in unescaped, and XML forbids two hyphens in a row inside a comment, so its
    // text must not hold them.
    out.Line(u"<!-- " + Ascii(kGeneratorBanner) + u" -->");
    out.Line(u"<DATAPACKET Version=\"2.0\">");
    out.Line(u"<MESSAGE>");
    out.Line(u"<GENERAL>");
    // The name is written as it stands and must be a valid element name; the text alone is
    // escaped. Empty text still gives its element.
    auto field = [&](std::u16string_view name, const std::u16string& text) {
      out.Line(u"  <" + std::u16string(name) + u">" + Escaped(text, Markup::kXml, encoding) +
               u"</" + std::u16string(name) + u">");
    };
    field(u"FROM", tree.GetSenderName());
    field(u"TO", tree.GetRecipientName());
    field(u"SUBJECT", tree.GetSubject());
    field(u"BODY", tree.GetBody());
    out.Line(u"</GENERAL>");
    if (options.all_properties) {
      out.Line(u"<PROPERTIES>");
      WriteElements(out, tree, 1, encoding);
      out.Line(u"</PROPERTIES>");
    }
    out.Line(u"</MESSAGE></DATAPACKET>");
  });
}

}  // namespace kx
