/*
 * Finds the encoding an HTML text declares by checking for a byte-order mark and then walking from
 * one "<" to the next through the start of the text. Comments are jumped over, and each meta tag
 * is split into attributes by NextAttribute, which moves a shared position forward. The charset
 * name found, directly or inside a Content-Type value, is turned into a code page last. This is a
 * light scan rather than an HTML parser, so a "<" inside a script or an attribute value is looked
 * at too.
 */
#include "codepage/html_charset.h"

#include <string>

#include "codepage/KXMsgCP.h"
#include "platform/ansi.h"

namespace kx {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// True when `text` starts at `pos` with `word` (lower case), ASCII case ignored.
bool StartsWithAt(std::string_view text, size_t pos, std::string_view word) {
  // `pos` is compared first because the subtraction would wrap around for a position past the end.
  if (pos > text.size() || text.size() - pos < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (LowerAscii(text[pos + i]) != word[i]) return false;
  }
  return true;
}

// One attribute of a tag: name (lower case) and value, quotes removed.
struct Attribute {
  std::string name;
  // A view into the HTML text, valid only as long as that text is.
  std::string_view value;
};

// Reads the attribute starting at or after `pos` inside a tag; false at the tag's end.
bool NextAttribute(std::string_view html, size_t& pos, Attribute& attribute) {
  while (pos < html.size() && (IsHtmlSpace(html[pos]) || html[pos] == '/')) ++pos;
  // `pos` stays on the ">", so further calls keep returning false.
  if (pos >= html.size() || html[pos] == '>') return false;
  attribute.name.clear();
  attribute.value = {};
  // The name comes out empty when the text starts with "=", but the "=" is then consumed below, so
  // every call that returns true moves `pos` forward and the caller's loop ends.
  while (pos < html.size() && !IsHtmlSpace(html[pos]) && html[pos] != '=' && html[pos] != '>' &&
         html[pos] != '/') {
    attribute.name += LowerAscii(html[pos++]);
  }
  while (pos < html.size() && IsHtmlSpace(html[pos])) ++pos;
  // An attribute without a value; `pos` already stands at the next one.
  if (pos >= html.size() || html[pos] != '=') return true;
  ++pos;
  while (pos < html.size() && IsHtmlSpace(html[pos])) ++pos;
  if (pos >= html.size()) return true;
  const char quote = html[pos];
  if (quote == '"' || quote == '\'') {
    const size_t end = html.find(quote, pos + 1);
    // A quote that is never closed takes everything up to the end of the text as the value.
    const size_t stop = end == std::string_view::npos ? html.size() : end;
    attribute.value = html.substr(pos + 1, stop - pos - 1);
    pos = stop == html.size() ? stop : stop + 1;
    return true;
  }
  // A "/" does not end an unquoted value, so content=text/html is read whole.
  const size_t begin = pos;
  while (pos < html.size() && !IsHtmlSpace(html[pos]) && html[pos] != '>') ++pos;
  attribute.value = html.substr(begin, pos - begin);
  return true;
}

// Quotes are stripped as well as blanks, for names quoted a second time inside a content value, as
// in content="text/html; charset='utf-8'".
std::string_view Trim(std::string_view text) {
  while (!text.empty() &&
         (IsHtmlSpace(text.front()) || text.front() == '"' || text.front() == '\'')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (IsHtmlSpace(text.back()) || text.back() == '"' || text.back() == '\'' ||
                           text.back() == ';')) {
    text.remove_suffix(1);
  }
  return text;
}

// The charset named in a Content-Type value: "text/html; charset=utf-8".
std::string_view CharsetOfContentType(std::string_view content) {
  for (size_t pos = 0; pos + 7 < content.size(); ++pos) {
    // A "charset" without a "=" after it is passed over and the search goes on.
    if (!StartsWithAt(content, pos, "charset")) continue;
    size_t at = pos + 7;
    while (at < content.size() && IsHtmlSpace(content[at])) ++at;
    if (at >= content.size() || content[at] != '=') continue;
    std::string_view rest = content.substr(at + 1);
    const size_t end = rest.find(';');
    return Trim(rest.substr(0, end));
  }
  return {};
}

uint32_t CodePageOfName(std::string_view name) {
  if (name.empty() || name.size() > 64) return 0;
  const int32_t code_page = CharsetToCodePage(std::string(name));
  if (code_page <= 0 || !IsConvertibleCodePage(static_cast<uint32_t>(code_page))) return 0;
  // A document cannot declare itself UTF-16 in a meta element it could be read in: such a
  // label on 8-bit bytes means UTF-8, as browsers take it.
  if (code_page == 1200 || code_page == 1201) return kCodePageUtf8;
  return static_cast<uint32_t>(code_page);
}

}  // namespace

HtmlCharsetDeclaration DeclaredHtmlCharset(std::string_view html) {
  HtmlCharsetDeclaration result;
  // A byte-order mark outranks any meta element.
  if (html.starts_with("\xEF\xBB\xBF")) return {kCodePageUtf8, 3};
  if (html.starts_with("\xFF\xFE")) return {1200, 2};
  if (html.starts_with("\xFE\xFF")) return {1201, 2};
  const std::string_view head = html.substr(0, kHtmlPrescanBytes);
  size_t pos = 0;
  while ((pos = head.find('<', pos)) != std::string_view::npos) {
    ++pos;
    if (StartsWithAt(head, pos, "!--")) {
      // A meta element inside a comment does not count, and a comment left open in the scanned
      // part ends the search.
      const size_t end = head.find("-->", pos + 3);
      if (end == std::string_view::npos) break;
      pos = end + 3;
      continue;
    }
    if (StartsWithAt(head, pos, "body") &&
        (pos + 4 >= head.size() || IsHtmlSpace(head[pos + 4]) || head[pos + 4] == '>')) {
      break;
    }
    // The character after the name must end it, so "<metadata>" is not taken for a meta element.
    if (!StartsWithAt(head, pos, "meta") || pos + 4 >= head.size() ||
        !(IsHtmlSpace(head[pos + 4]) || head[pos + 4] == '/')) {
      continue;
    }
    pos += 4;
    Attribute attribute;
    std::string_view charset;
    std::string_view content;
    bool content_type = false;
    // All attributes are gathered before any is judged, because content may stand before
    // http-equiv. Where a name is repeated, the last value wins.
    while (NextAttribute(head, pos, attribute)) {
      if (attribute.name == "charset") {
        charset = Trim(attribute.value);
      } else if (attribute.name == "content") {
        content = attribute.value;
      } else if (attribute.name == "http-equiv") {
        content_type = StartsWithAt(Trim(attribute.value), 0, "content-type");
      }
    }
    // A charset attribute takes precedence over content. A meta element that yields no name, such
    // as a viewport one, lets the scan continue.
    if (charset.empty() && content_type) charset = CharsetOfContentType(content);
    if (!charset.empty()) {
      result.code_page = CodePageOfName(charset);
      // The first declaration counts, even one this library cannot use.
      return result;
    }
  }
  return result;
}

}  // namespace kx
