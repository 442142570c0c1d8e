#include "html/html_cleaner.h"

#include <gumbo.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "html/css_cleaner.h"
#include "html/element_policy.h"
#include "html/html_parse.h"
#include "html/parser_bounds.h"
#include "html/url_policy.h"
#include "platform/ascii.h"

namespace kx::html {

namespace {

// A cleaned page that the parser reads back into another tree (the sender's markup may
// make trees that no markup makes: a paragraph in a paragraph once the <button> between
// them is unwrapped, say) is cleaned again, up to this many passes in all; a page that
// still changes is written as its text alone.
constexpr int kMaxPasses = 4;

const GumboVector& ChildrenOf(const GumboNode* node) {
  return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

const GumboNode* ChildAt(const GumboNode* node, unsigned i) {
  return static_cast<const GumboNode*>(ChildrenOf(node).data[i]);
}

bool IsHtmlElement(const GumboNode* node, GumboTag tag) {
  return node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == tag &&
         node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

const GumboAttribute* AttributeOf(const GumboNode* element, const char* name) {
  return gumbo_get_attribute(&element->v.element.attributes, name);
}

// The text an element holds directly (a title's, a style sheet's).
std::string TextOf(const GumboNode* element) {
  std::string text;
  const GumboVector& children = ChildrenOf(element);
  for (unsigned i = 0; i < children.length; ++i) {
    const GumboNode* child = ChildAt(element, i);
    if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
        child->type == GUMBO_NODE_CDATA) {
      text += child->v.text.text;
    }
  }
  return text;
}

// A <style> element that browsers apply: without a type or of type text/css.
bool IsCssStyle(const GumboNode* style) {
  const GumboAttribute* type = AttributeOf(style, "type");
  if (!type) return true;
  std::string_view value = type->value;
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t' ||
                            value.front() == '\n' || value.front() == '\f')) {
    value.remove_prefix(1);
  }
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\n' ||
                            value.back() == '\f')) {
    value.remove_suffix(1);
  }
  return value.empty() || EqualsIgnoringAsciiCase(value, "text/css");
}

// A value that names a script URL anywhere (a title, a relative link that holds one) has
// no business in mail; dropping it spares every later reader the question.
bool NamesScript(std::string_view value) {
  const std::string lower = LowerAsciiCopy(value);
  return lower.find("javascript:") != std::string::npos ||
         lower.find("vbscript:") != std::string::npos;
}

class Writer {
 public:
  Writer(const CleanOptions& options, bool text_only) : options_(options), text_only_(text_only) {}

  std::string Page(const ParsedHtml& page) {
    out_ =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta http-equiv=\""
        "Content-Security-Policy\" content=\"";
    out_ += ContentSecurityPolicy(options_);
    out_ += "\">";
    const GumboNode* head = nullptr;
    const GumboNode* body = nullptr;
    const GumboNode* root = page.root();
    const GumboVector& children = ChildrenOf(root);
    for (unsigned i = 0; i < children.length; ++i) {
      const GumboNode* child = ChildAt(root, i);
      if (IsHtmlElement(child, GUMBO_TAG_HEAD) && !head) head = child;
      if (IsHtmlElement(child, GUMBO_TAG_BODY) && !body) body = child;
    }
    if (head) Head(head);
    out_ += "</head><body";
    if (body) Attributes(body, GUMBO_TAG_BODY);
    out_ += '>';
    if (body) Content(body);
    out_ += "</body></html>";
    return std::move(out_);
  }

 private:
  // The page's title (its text) and its style sheets, cleaned; nothing else of the head.
  void Head(const GumboNode* head) {
    bool titled = false;
    const GumboVector& children = ChildrenOf(head);
    for (unsigned i = 0; i < children.length; ++i) {
      const GumboNode* child = ChildAt(head, i);
      if (IsHtmlElement(child, GUMBO_TAG_TITLE) && !titled) {
        titled = true;
        out_ += "<title>";
        Text(TextOf(child));
        out_ += "</title>";
      } else if (IsHtmlElement(child, GUMBO_TAG_STYLE)) {
        Style(child);
      }
    }
  }

  void Style(const GumboNode* style) {
    if (!IsCssStyle(style)) return;
    const std::string css = CleanStyleSheet(TextOf(style), options_);
    if (css.empty()) return;
    out_ += "<style>";
    out_ += css;  // holds no '<', so it cannot end the element early
    out_ += "</style>";
    after_pre_ = false;
  }

  // What the body holds, walked with a stack of its own: a hostile tree may be deep.
  void Content(const GumboNode* body) {
    struct Open {
      const GumboNode* node;
      unsigned next;
      bool written;  // its tags are written (kept), or not (unwrapped)
    };
    std::vector<Open> open{{body, 0, false}};
    while (!open.empty()) {
      Open& top = open.back();
      const GumboVector& children = ChildrenOf(top.node);
      if (top.next == children.length) {
        if (top.written) {
          if (top.node->v.element.tag == GUMBO_TAG_A) --open_links_;
          out_ += "</";
          out_ += gumbo_normalized_tagname(top.node->v.element.tag);
          out_ += '>';
          after_pre_ = false;
        }
        open.pop_back();
        continue;
      }
      const GumboNode* child = ChildAt(top.node, top.next++);
      switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
          Text(child->v.text.text);
          continue;
        case GUMBO_NODE_ELEMENT:
          break;
        default:  // comments, templates
          continue;
      }
      const GumboElement& element = child->v.element;
      if (element.tag_namespace != GUMBO_NAMESPACE_HTML) continue;  // SVG, MathML
      if (element.tag == GUMBO_TAG_STYLE) {
        if (!text_only_) Style(child);
        continue;
      }
      const ElementAction action = ActionFor(element.tag);
      if (action == ElementAction::kDrop) continue;
      // A link inside a link (the parser leaves one where a link spans too many blocks to
      // mend) would be taken apart again on every reading: it is unwrapped.
      const bool nested_link = element.tag == GUMBO_TAG_A && open_links_ > 0;
      if (action == ElementAction::kUnwrap || text_only_ || nested_link) {
        open.push_back({child, 0, false});
        continue;
      }
      out_ += '<';
      out_ += gumbo_normalized_tagname(element.tag);
      Attributes(child, element.tag);
      out_ += '>';
      // The parser drops a newline right after <pre>: one written first keeps the next.
      after_pre_ = element.tag == GUMBO_TAG_PRE;
      if (!IsVoidElement(element.tag)) open.push_back({child, 0, true});
      if (element.tag == GUMBO_TAG_A) ++open_links_;
    }
  }

  void Attributes(const GumboNode* element, GumboTag tag) {
    const GumboVector& attributes = element->v.element.attributes;
    for (unsigned i = 0; i < attributes.length; ++i) {
      const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
      if (attribute->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
      const std::string_view name = attribute->name;
      const std::string_view value = attribute->value;
      std::optional<std::string> kept;
      switch (AttributeKindFor(tag, name)) {
        case AttributeKind::kNone:
          break;
        case AttributeKind::kPlain:
          kept = std::string(value);
          break;
        case AttributeKind::kLink:
          kept = AllowedUrl(value, UrlUse::kLink, options_);
          break;
        case AttributeKind::kImage:
          kept = AllowedUrl(value, UrlUse::kImage, options_);
          break;
        case AttributeKind::kSrcset:
          kept = AllowedSrcset(value, options_);
          if (kept->empty()) kept.reset();
          break;
        case AttributeKind::kStyle:
          kept = CleanStyleDeclarations(value, options_);
          if (kept->empty()) kept.reset();
          break;
        case AttributeKind::kFragment:
          if (value.starts_with('#')) kept = std::string(value);
          break;
      }
      if (!kept || NamesScript(*kept)) continue;
      out_ += ' ';
      out_ += name;
      out_ += "=\"";
      Escaped(*kept, true);
      out_ += '"';
    }
  }

  void Text(std::string_view text) {
    if (after_pre_ && text.starts_with('\n')) out_ += '\n';
    after_pre_ = false;
    Escaped(text, false);
  }

  // Text or an attribute value as the parser reads it back: markup characters, a
  // no-break space (for the eye) and CR (which the parser would read as LF) as
  // references, NUL (which the parser drops) left out.
  void Escaped(std::string_view text, bool attribute) {
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      switch (c) {
        case '&':
          out_ += "&amp;";
          break;
        case '<':
          out_ += "&lt;";
          break;
        case '>':
          out_ += "&gt;";
          break;
        case '"':
          out_ += attribute ? "&quot;" : "\"";
          break;
        case '\r':
          out_ += "&#13;";
          break;
        case '\0':
          break;
        case '\xC2':
          if (i + 1 < text.size() && text[i + 1] == '\xA0') {
            out_ += "&nbsp;";
            ++i;
            break;
          }
          out_ += c;
          break;
        default:
          out_ += c;
          break;
      }
    }
  }

  const CleanOptions& options_;
  const bool text_only_;
  std::string out_;
  bool after_pre_ = false;
  int open_links_ = 0;
};

// One pass: the input parsed as a standards-mode document (the mode the cleaned page is
// read in) and written through the allow-list.
std::string CleanOnce(std::string_view html, const CleanOptions& options, bool text_only) {
  if (html.starts_with("\xEF\xBB\xBF")) html.remove_prefix(3);
  std::string text = "<!DOCTYPE html>";
  text += html;
  const ParsedHtml page(BoundParserWork(std::move(text)));
  return Writer(options, text_only).Page(page);
}

}  // namespace

std::string ContentSecurityPolicy(const CleanOptions& options) {
  // default-src does not reach <base> and form targets: they are named as well.
  std::string policy =
      "default-src 'none'; base-uri 'none'; form-action 'none'; style-src 'unsafe-inline'; "
      "img-src data: cid:";
  if (options.allow_remote) policy += " http: https:";
  return policy;
}

std::string CleanHtml(std::string_view html, const CleanOptions& options) {
  std::string cleaned = CleanOnce(html, options, false);
  for (int pass = 1; pass < kMaxPasses; ++pass) {
    std::string again = CleanOnce(cleaned, options, false);
    if (again == cleaned) return cleaned;
    cleaned = std::move(again);
  }
  return CleanOnce(cleaned, options, true);
}

}  // namespace kx::html
