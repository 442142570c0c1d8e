// The HTML report: a page of our own with the header block, then the body: the plain body
// as text, or the message's HTML body cleaned (html/html_cleaner.h) and shown in a
// sandboxed frame, so that nothing a sender wrote can run, fetch, or reach the header
// block; and, when asked, a table of every property. The page's own policy forbids
// scripts and remote loads as well, whichever of the two defences a browser honours.
#include <string>
#include <string_view>

#include "kxmsg/KXMSGCnst.h"
#include "kxmsg/output_writers.h"
#include "kxmsg/report_common.h"
#include "kxmsg/reports.h"
#include "html/html_cleaner.h"
#include "platform/utf8.h"

namespace kx {

namespace {

using report::Ascii;
using report::Encoding;
using report::Escaped;
using report::LineWriter;
using report::Markup;

// Lays the page out as a mail program does: the header block on top, the message's page
// filling the rest of the window in its frame.
constexpr std::u16string_view kFramedLayout =
    u"<style>html,body{height:100%;margin:0}"
    u"body{display:flex;flex-direction:column}"
    u"#lodrix-headers,body>p{flex:none;margin:0;padding:0 8px}"
    u"#lodrix-headers p{margin:6px 0}"
    u"#lodrix-body{flex:1 1 auto;min-height:20em;width:100%;border:0;"
    u"border-top:1px solid #999}</style>";

std::u16string HeaderBlock(const TMSGProperties& message, const Encoding& encoding) {
  std::u16string block = u"<div id=\"lodrix-headers\">\r\n<p><b>From:</b> ";
  block += Escaped(message.GetSenderName(), Markup::kHtml, encoding);
  block += u"</p>\r\n";
  const std::u16string sent = report::SentDate(message.GetMessageDate());
  if (!sent.empty()) {
    block += u"<p><b>Sent:</b> ";
    block += Escaped(sent, Markup::kHtml, encoding);
    block += u"</p>\r\n";
  }
  block += u"<p><b>To:</b> ";
  block += Escaped(message.GetRecipientName(), Markup::kHtml, encoding);
  block += u"</p>\r\n";
  block += u"<p><b>Subject:</b> ";
  block += Escaped(message.GetSubject(), Markup::kHtml, encoding);
  block += u"</p>\r\n</div>";
  return block;
}

// The message's HTML body, cleaned, as the document of a frame that may run nothing
// (`sandbox` without allow-scripts), in the report's encoding.
std::u16string BodyFrame(std::u16string_view html_body, const Encoding& encoding,
                         const html::CleanOptions& clean) {
  const std::string cleaned = html::CleanHtml(ToUtf8(html_body), clean);
  return u"<iframe id=\"lodrix-body\" sandbox=\"\" title=\"Message body\" srcdoc=\"" +
         Escaped(FromUtf8(cleaned), Markup::kHtmlAttribute, encoding) + u"\"></iframe>";
}

void WriteRows(LineWriter& out, const TMSGProperties& list, int depth, const Encoding& encoding) {
  const std::u16string indent(static_cast<size_t>(depth) * 2, u' ');
  for (const auto& item : list) {
    const TMSGProperty& property = *item;
    out.Line(indent + u"<tr>");
    out.Line(indent + u"  <td>" + report::CategoryText(property) + u"</td>");
    out.Line(indent + u"  <td>" + report::TagText(property.TagID()) + u"</td>");
    out.Line(indent + u"  <td>" + Escaped(property.GetValueText(), Markup::kHtml, encoding) +
             u"</td>");
    out.Line(indent + u"</tr>");
    if (property.SubProperties().Empty()) continue;
    // The child rows sit in a table of their own, in a row with a single cell that spans
    // the three columns, so the nested table has the page's width and not the first
    // column's.
    out.Line(indent + u"<tr>");
    out.Line(indent + u"  <td colspan=\"3\">");
    out.Line(indent + u"    <table border=\"1\">");
    WriteRows(out, property.SubProperties(), depth + 3, encoding);
    out.Line(indent + u"    </table>");
    out.Line(indent + u"  </td>");
    out.Line(indent + u"</tr>");
  }
}

}  // namespace

void WriteHtmlReport(const TMSGProperties& tree, TStream& stream, const WriteOptions& options) {
  report::WriteReport(stream, [&](LineWriter& out, const Encoding& encoding) {
    const std::u16string html_body =
        options.all_properties ? std::u16string() : tree.GetHTMLBody();
    const html::CleanOptions clean{.allow_remote = options.allow_remote};
    const std::u16string banner = Escaped(Ascii(kGeneratorBanner), Markup::kHtml, encoding);
    out.Line(u"<html>");
    out.Line(u"<head>");
    out.Line(u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" +
             Ascii(encoding.Charset()) + u"\">");
    out.Line(u"<meta http-equiv=\"Content-Security-Policy\" content=\"" +
             Ascii(html::ContentSecurityPolicy(clean)) + u"\">");
    out.Line(u"<meta name=\"GENERATOR\" content=\"" + banner + u"\">");
    out.Line(u"<title>" + banner + u"</title>");
    if (!html_body.empty()) out.Line(kFramedLayout);
    out.Line(u"</head>");
    out.Line(u"");
    out.Line(u"<body>");
    out.Line(u"");
    out.Line(HeaderBlock(tree, encoding));
    if (!html_body.empty()) {
      out.Line(BodyFrame(html_body, encoding, clean));
    } else {
      out.Line(u"<p><b>Body:</b><br> " + Escaped(tree.GetBody(), Markup::kHtml, encoding) +
               u"</p>");
    }
    if (options.all_properties) {
      out.Line(u"<p><b>Properties:</b></p>");
      out.Line(u"<table border=\"1\">");
      out.Line(u"  <tr>");
      out.Line(u"    <td>Category</td><td>TagID</td><td>Value</td>");
      out.Line(u"  </tr>");
      WriteRows(out, tree, 1, encoding);
      out.Line(u"</table>");
    }
    out.Line(u"");
    out.Line(u"<p>" + banner + u"</p>");
    out.Line(u"</body>");
    out.Line(u"</html>");
  });
}

}  // namespace kx
