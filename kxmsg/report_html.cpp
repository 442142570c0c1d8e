// The HTML report: the message's own HTML body with the header block put in, or a page of
// its own with the plain body and, when asked, a table of every property.
#include <string>
#include <string_view>

#include "kxmsg/KXMSGCnst.h"
#include "kxmsg/output_writers.h"
#include "kxmsg/report_common.h"
#include "kxmsg/reports.h"
#include "platform/ascii.h"

namespace kx {

namespace {

using report::Ascii;
using report::Encoding;
using report::Escaped;
using report::LineWriter;
using report::Markup;

constexpr size_t kNone = std::u16string_view::npos;

// True when `text` holds `lower_word` at `pos`, ASCII case ignored.
bool MatchesAt(std::u16string_view text, size_t pos, std::u16string_view lower_word) {
  if (pos > text.size() || text.size() - pos < lower_word.size()) return false;
  for (size_t i = 0; i < lower_word.size(); ++i) {
    if (LowerAscii(text[pos + i]) != lower_word[i]) return false;
  }
  return true;
}

bool IsHtmlSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
}

// The first tag "<name" (or "</name" with `name` = "/name") at or after `from`, where the
// name ends the tag name; comments are passed over. kNone when there is none.
size_t FindTag(std::u16string_view html, std::u16string_view name, size_t from) {
  for (size_t pos = html.find(u'<', from); pos != kNone; pos = html.find(u'<', pos + 1)) {
    if (MatchesAt(html, pos + 1, u"!--")) {
      const size_t close = html.find(u"-->", pos + 4);
      if (close == kNone) return kNone;
      pos = close + 2;
      continue;
    }
    if (!MatchesAt(html, pos + 1, name)) continue;
    const size_t after = pos + 1 + name.size();
    if (after == html.size() || IsHtmlSpace(html[after]) || html[after] == u'>' ||
        html[after] == u'/') {
      return pos;
    }
  }
  return kNone;
}

// The position just past the ">" that closes the tag beginning at `start`; a ">" inside a
// quoted attribute value does not close it. kNone for a tag left open.
size_t TagEnd(std::u16string_view html, size_t start) {
  char16_t last_mark = 0;  // the last character that was not a blank
  for (size_t i = start + 1; i < html.size(); ++i) {
    const char16_t c = html[i];
    if ((c == u'"' || c == u'\'') && last_mark == u'=') {
      const size_t close = html.find(c, i + 1);
      if (close == kNone) return kNone;
      i = close;
      last_mark = c;
      continue;
    }
    if (c == u'>') return i + 1;
    if (!IsHtmlSpace(c)) last_mark = c;
  }
  return kNone;
}

bool IsCharsetNameChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'-' || c == u'_' || c == u'.' || c == u':';
}

// The HTML with the charset of every <meta> declaration ("charset=x" alone or inside the
// content of an http-equiv element) replaced by `charset`. `declared` tells whether there
// was one.
std::u16string RewriteMetaCharset(std::u16string_view html, std::u16string_view charset,
                                  bool& declared) {
  declared = false;
  std::u16string out;
  size_t copied = 0;
  for (size_t tag = FindTag(html, u"meta", 0); tag != kNone; tag = FindTag(html, u"meta", tag)) {
    const size_t end = TagEnd(html, tag);
    if (end == kNone) break;
    for (size_t k = tag; k + 7 < end; ++k) {
      if (!MatchesAt(html, k, u"charset")) continue;
      size_t j = k + 7;
      while (j < end && IsHtmlSpace(html[j])) ++j;
      if (j == end || html[j] != u'=') continue;
      ++j;
      while (j < end && IsHtmlSpace(html[j])) ++j;
      if (j < end && (html[j] == u'"' || html[j] == u'\'')) ++j;
      const size_t value_start = j;
      while (j < end && IsCharsetNameChar(html[j])) ++j;
      if (j == value_start) continue;
      out.append(html.substr(copied, value_start - copied));
      out.append(charset);
      copied = j;
      declared = true;
      k = j;
    }
    tag = end;
  }
  out.append(html.substr(copied));
  return out;
}

// Where the header block goes in a page that has no <body> tag: after the head when it is
// closed, else after the <html> start tag, else after a leading document type, else at
// the very start. The page's own content follows it, as it would follow <body>.
size_t StartOfContent(std::u16string_view html) {
  if (const size_t head_end = FindTag(html, u"/head", 0); head_end != kNone) {
    if (const size_t end = TagEnd(html, head_end); end != kNone) return end;
  }
  if (const size_t html_tag = FindTag(html, u"html", 0); html_tag != kNone) {
    if (const size_t end = TagEnd(html, html_tag); end != kNone) return end;
  }
  size_t start = 0;
  while (start < html.size() && (IsHtmlSpace(html[start]) || html[start] == 0xFEFF)) ++start;
  if (MatchesAt(html, start, u"<!doctype")) {
    if (const size_t end = TagEnd(html, start); end != kNone) return end;
  }
  return 0;
}

std::u16string HeaderBlock(const TMSGProperties& message, const Encoding& encoding) {
  std::u16string block = u"<p><b>From:</b> ";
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
  block += u"</p>\r\n";
  block += u"<p><b>Body:</b><br> ";
  return block;
}

// The message's own HTML as the report: converted to the report's encoding, its charset
// declaration made to say so, and the header block at the start of its content.
std::u16string PageFromHtmlBody(std::u16string_view html_body, const std::u16string& header,
                                const Encoding& encoding) {
  const std::u16string charset = Ascii(encoding.Charset());
  bool declared = false;
  const std::u16string html =
      Escaped(RewriteMetaCharset(html_body, charset, declared), Markup::kHtmlSource, encoding);
  if (!declared) {
    return u"<html><meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + charset +
           u"\"><body>" + header + html + u"</body></html>";
  }
  size_t insert_at = kNone;
  if (const size_t body = FindTag(html, u"body", 0); body != kNone) insert_at = TagEnd(html, body);
  if (insert_at == kNone) insert_at = StartOfContent(html);
  std::u16string page;
  page.reserve(html.size() + header.size());
  page.append(html, 0, insert_at);
  page += header;
  page.append(html, insert_at);
  return page;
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
    const std::u16string header = HeaderBlock(tree, encoding);
    if (!options.all_properties) {
      const std::u16string html_body = tree.GetHTMLBody();
      if (!html_body.empty()) {
        out.Line(PageFromHtmlBody(html_body, header, encoding));
        return;
      }
    }
    const std::u16string banner = Escaped(Ascii(kGeneratorBanner), Markup::kHtml, encoding);
    out.Line(u"<html>");
    out.Line(u"<head>");
    out.Line(u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" +
             Ascii(encoding.Charset()) + u"\">");
    out.Line(u"<meta name=\"GENERATOR\" content=\"" + banner + u"\">");
    out.Line(u"<title>" + banner + u"</title>");
    out.Line(u"</head>");
    out.Line(u"");
    out.Line(u"<body>");
    out.Line(u"");
    out.Line(header + Escaped(tree.GetBody(), Markup::kHtml, encoding) + u"</p>");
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
