/*
 * Decides, from fixed tables, what becomes of an HTML element and of each of its attributes. The
 * element side is an array indexed by Gumbo tag, filled once and then only read; the attribute
 * side is a constant list searched by name and then by element. The two are independent: asking
 * about an attribute does not consult the element's action, so the body-only attribute rules
 * answer for a body tag although that tag's action is to unwrap. Whatever neither table names gets
 * the cautious answer, kUnwrap for an element and kNone for an attribute.
 */
#include "html/element_policy.h"

#include <array>
#include <string_view>

namespace kx::html {

namespace {

// Maps a tag to its action by direct indexing. All the work is in the constructor, so a const
// table can be read without further setup.
class ElementTable {
 public:
  ElementTable() {
    // Sets the default for tags in neither list below, such as body or form. It must run before
    // the two loops, which overwrite single entries; after them it would erase both lists.
    actions_.fill(ElementAction::kUnwrap);
    for (const GumboTag tag :
         {GUMBO_TAG_A,       GUMBO_TAG_ABBR,     GUMBO_TAG_ADDRESS,    GUMBO_TAG_AREA,
          GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE,    GUMBO_TAG_B,          GUMBO_TAG_BDI,
          GUMBO_TAG_BDO,     GUMBO_TAG_BIG,      GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BR,
          GUMBO_TAG_CAPTION, GUMBO_TAG_CENTER,   GUMBO_TAG_CITE,       GUMBO_TAG_CODE,
          GUMBO_TAG_COL,     GUMBO_TAG_COLGROUP, GUMBO_TAG_DD,         GUMBO_TAG_DEL,
          GUMBO_TAG_DETAILS, GUMBO_TAG_DFN,      GUMBO_TAG_DIV,        GUMBO_TAG_DL,
          GUMBO_TAG_DT,      GUMBO_TAG_EM,       GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,
          GUMBO_TAG_FONT,    GUMBO_TAG_FOOTER,   GUMBO_TAG_H1,         GUMBO_TAG_H2,
          GUMBO_TAG_H3,      GUMBO_TAG_H4,       GUMBO_TAG_H5,         GUMBO_TAG_H6,
          GUMBO_TAG_HEADER,  GUMBO_TAG_HR,       GUMBO_TAG_I,          GUMBO_TAG_IMG,
          GUMBO_TAG_INS,     GUMBO_TAG_KBD,      GUMBO_TAG_LI,         GUMBO_TAG_MAIN,
          GUMBO_TAG_MAP,     GUMBO_TAG_MARK,     GUMBO_TAG_NAV,        GUMBO_TAG_OL,
          GUMBO_TAG_P,       GUMBO_TAG_PRE,      GUMBO_TAG_Q,          GUMBO_TAG_S,
          GUMBO_TAG_SAMP,    GUMBO_TAG_SECTION,  GUMBO_TAG_SMALL,      GUMBO_TAG_SPAN,
          GUMBO_TAG_STRIKE,  GUMBO_TAG_STRONG,   GUMBO_TAG_STYLE,      GUMBO_TAG_SUB,
          GUMBO_TAG_SUMMARY, GUMBO_TAG_SUP,      GUMBO_TAG_TABLE,      GUMBO_TAG_TBODY,
          GUMBO_TAG_TD,      GUMBO_TAG_TFOOT,    GUMBO_TAG_TH,         GUMBO_TAG_THEAD,
          GUMBO_TAG_TR,      GUMBO_TAG_TT,       GUMBO_TAG_U,          GUMBO_TAG_UL,
          GUMBO_TAG_VAR,     GUMBO_TAG_WBR}) {
      actions_[tag] = ElementAction::kKeep;
    }
    // Code, frames, plug-ins, the document's own head elements (the cleaned page writes
    // its own), raw text, forms' controls and media: nothing of theirs is content to show.
    for (const GumboTag tag :
         {GUMBO_TAG_SCRIPT,   GUMBO_TAG_NOSCRIPT, GUMBO_TAG_NOEMBED,   GUMBO_TAG_NOFRAMES,
          GUMBO_TAG_TEMPLATE, GUMBO_TAG_OBJECT,   GUMBO_TAG_EMBED,     GUMBO_TAG_APPLET,
          GUMBO_TAG_PARAM,    GUMBO_TAG_IFRAME,   GUMBO_TAG_FRAME,     GUMBO_TAG_FRAMESET,
          GUMBO_TAG_BASE,     GUMBO_TAG_LINK,     GUMBO_TAG_META,      GUMBO_TAG_TITLE,
          GUMBO_TAG_HEAD,     GUMBO_TAG_XMP,      GUMBO_TAG_PLAINTEXT, GUMBO_TAG_TEXTAREA,
          GUMBO_TAG_SELECT,   GUMBO_TAG_DATALIST, GUMBO_TAG_INPUT,     GUMBO_TAG_KEYGEN,
          GUMBO_TAG_SVG,      GUMBO_TAG_MATH,     GUMBO_TAG_VIDEO,     GUMBO_TAG_AUDIO,
          GUMBO_TAG_SOURCE,   GUMBO_TAG_TRACK,    GUMBO_TAG_BGSOUND,   GUMBO_TAG_BASEFONT,
          GUMBO_TAG_ISINDEX,  GUMBO_TAG_MENUITEM}) {
      // This loop runs after the keep list, so a tag entered in both by mistake would end up
      // dropped rather than kept.
      actions_[tag] = ElementAction::kDrop;
    }
  }

  // The range check comes before the indexing, so a value outside the enumeration never reaches
  // the array. GUMBO_TAG_LAST itself also takes the fallback, kUnwrap.
  ElementAction ActionFor(GumboTag tag) const {
    return tag >= 0 && tag < GUMBO_TAG_LAST ? actions_[tag] : ElementAction::kUnwrap;
  }

 private:
  std::array<ElementAction, GUMBO_TAG_LAST + 1> actions_{};
};

// The elements that may have an attribute; none named (all GUMBO_TAG_LAST) for all.
using Elements = std::array<GumboTag, 4>;
constexpr Elements kAny{GUMBO_TAG_LAST, GUMBO_TAG_LAST, GUMBO_TAG_LAST, GUMBO_TAG_LAST};
// Places not given are filled with GUMBO_TAG_LAST: Only(GUMBO_TAG_A, GUMBO_TAG_AREA) gives {A,
// AREA, LAST, LAST}. The first argument must be a real tag, because GUMBO_TAG_LAST in first place
// makes the rule apply to every element. A rule needing more than four elements needs a larger
// array.
constexpr Elements Only(GumboTag a, GumboTag b = GUMBO_TAG_LAST, GumboTag c = GUMBO_TAG_LAST,
                        GumboTag d = GUMBO_TAG_LAST) {
  return {a, b, c, d};
}

// One row of the attribute list. Each name may have one row only, since the search stops at the
// first row whose name matches; one attribute therefore cannot have different kinds on different
// elements.
struct AttributeRule {
  std::string_view name;
  AttributeKind kind;
  Elements elements;
};

// The presentational and structural attributes of mail, with the elements they are kept
// on where that matters. Everything else goes: event handlers, form actions, targets,
// http-equiv, srcdoc, ping, namespaced attributes.
constexpr AttributeRule kAttributeRules[] = {
    {"abbr", AttributeKind::kPlain, kAny},
    {"align", AttributeKind::kPlain, kAny},
    {"alink", AttributeKind::kPlain, Only(GUMBO_TAG_BODY)},
    {"alt", AttributeKind::kPlain, kAny},
    {"background", AttributeKind::kImage, kAny},
    {"bgcolor", AttributeKind::kPlain, kAny},
    {"border", AttributeKind::kPlain, kAny},
    {"bottommargin", AttributeKind::kPlain, Only(GUMBO_TAG_BODY)},
    {"cellpadding", AttributeKind::kPlain, kAny},
    {"cellspacing", AttributeKind::kPlain, kAny},
    {"cite", AttributeKind::kLink,
     Only(GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_Q, GUMBO_TAG_DEL, GUMBO_TAG_INS)},
    {"class", AttributeKind::kPlain, kAny},
    {"clear", AttributeKind::kPlain, kAny},
    {"color", AttributeKind::kPlain, kAny},
    {"colspan", AttributeKind::kPlain, kAny},
    {"coords", AttributeKind::kPlain, Only(GUMBO_TAG_AREA)},
    {"datetime", AttributeKind::kPlain, kAny},
    {"dir", AttributeKind::kPlain, kAny},
    {"face", AttributeKind::kPlain, kAny},
    {"frame", AttributeKind::kPlain, kAny},
    {"headers", AttributeKind::kPlain, kAny},
    {"height", AttributeKind::kPlain, kAny},
    {"href", AttributeKind::kLink, Only(GUMBO_TAG_A, GUMBO_TAG_AREA)},
    {"hspace", AttributeKind::kPlain, kAny},
    {"id", AttributeKind::kPlain, kAny},
    {"lang", AttributeKind::kPlain, kAny},
    {"leftmargin", AttributeKind::kPlain, Only(GUMBO_TAG_BODY)},
    {"link", AttributeKind::kPlain, Only(GUMBO_TAG_BODY)},
    {"marginheight", AttributeKind::kPlain, Only(GUMBO_TAG_BODY)},
    {"marginwidth", AttributeKind::kPlain, Only(GUMBO_TAG_BODY)},
    {"name", AttributeKind::kPlain, Only(GUMBO_TAG_A, GUMBO_TAG_MAP)},
    {"noshade", AttributeKind::kPlain, Only(GUMBO_TAG_HR)},
    {"nowrap", AttributeKind::kPlain, kAny},
    {"open", AttributeKind::kPlain, Only(GUMBO_TAG_DETAILS)},
    {"reversed", AttributeKind::kPlain, Only(GUMBO_TAG_OL)},
    {"rightmargin", AttributeKind::kPlain, Only(GUMBO_TAG_BODY)},
    {"rowspan", AttributeKind::kPlain, kAny},
    {"rules", AttributeKind::kPlain, kAny},
    {"scope", AttributeKind::kPlain, kAny},
    {"shape", AttributeKind::kPlain, Only(GUMBO_TAG_AREA)},
    {"size", AttributeKind::kPlain, kAny},
    {"sizes", AttributeKind::kPlain, Only(GUMBO_TAG_IMG)},
    {"span", AttributeKind::kPlain, Only(GUMBO_TAG_COL, GUMBO_TAG_COLGROUP)},
    {"src", AttributeKind::kImage, Only(GUMBO_TAG_IMG)},
    {"srcset", AttributeKind::kSrcset, Only(GUMBO_TAG_IMG)},
    {"start", AttributeKind::kPlain, Only(GUMBO_TAG_OL)},
    {"style", AttributeKind::kStyle, kAny},
    {"summary", AttributeKind::kPlain, kAny},
    {"text", AttributeKind::kPlain, Only(GUMBO_TAG_BODY)},
    {"title", AttributeKind::kPlain, kAny},
    {"topmargin", AttributeKind::kPlain, Only(GUMBO_TAG_BODY)},
    {"type", AttributeKind::kPlain, Only(GUMBO_TAG_OL, GUMBO_TAG_UL, GUMBO_TAG_LI)},
    {"usemap", AttributeKind::kFragment, Only(GUMBO_TAG_IMG)},
    {"valign", AttributeKind::kPlain, kAny},
    {"value", AttributeKind::kPlain, Only(GUMBO_TAG_LI)},
    {"vlink", AttributeKind::kPlain, Only(GUMBO_TAG_BODY)},
    {"vspace", AttributeKind::kPlain, kAny},
    {"width", AttributeKind::kPlain, kAny},
};

}  // namespace

ElementAction ActionFor(GumboTag tag) {
  // Built on the first call and shared by later ones; C++ makes the initialization of a local
  // static happen once even when threads call together.
  static const ElementTable table;
  return table.ActionFor(tag);
}

// Covers the void elements that the table above keeps. Others in HTML, such as input, meta or
// embed, answer false here, but their action is kDrop. A void element added to the keep list has
// to be added here too.
bool IsVoidElement(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_WBR:
      return true;
    default:
      return false;
  }
}

// Looks the name up by exact, case-sensitive comparison, so it must come in lower case as in the
// list: "HREF" gives kNone. For "href" on a td element, the row is found, neither A nor AREA
// matches, and the result is kNone; on an a element it is kLink.
AttributeKind AttributeKindFor(GumboTag tag, std::string_view name) {
  for (const AttributeRule& rule : kAttributeRules) {
    if (rule.name != name) continue;
    // Must come before the loop: a rule for all elements holds no real tag, so the loop alone
    // would refuse "class" on a td.
    if (rule.elements[0] == GUMBO_TAG_LAST) return rule.kind;
    for (const GumboTag allowed : rule.elements) {
      if (allowed == tag) return rule.kind;
    }
    // The name was found but not for this element; names are unique in the list, so searching on
    // could find nothing.
    return AttributeKind::kNone;
  }
  return AttributeKind::kNone;
}

}  // namespace kx::html
