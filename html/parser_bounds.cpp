#include "html/parser_bounds.h"

#include <gumbo.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ascii.h"

namespace kx::html {

namespace {

// What the tree builder does with an element, by tag.
enum Trait : uint16_t {
  kVoid = 1 << 0,        // never open: br, img, ...
  kRawText = 1 << 1,     // its text runs to its end tag: script, style, title, ...
  kFormatting = 1 << 2,  // kept in the list of active formatting elements: b, font, ...
  kClosesP = 1 << 3,     // its start tag closes an open <p>
  kSpecial = 1 << 4,     // stops the search for the element an unknown end tag closes
  kScope = 1 << 5,       // bounds the search for the element an end tag closes
  kMarker = 1 << 6,      // formatting elements opened inside are not reopened outside
  kBreakout = 1 << 7,    // its start tag leaves SVG and MathML content
  kReopens = 1 << 8,     // its start tag reopens the formatting elements closed before
};

class TraitTable {
 public:
  TraitTable() {
    Set(kVoid,
        {GUMBO_TAG_AREA, GUMBO_TAG_BASE,  GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND, GUMBO_TAG_BR,
         GUMBO_TAG_COL,  GUMBO_TAG_EMBED, GUMBO_TAG_FRAME,    GUMBO_TAG_HR,      GUMBO_TAG_IMAGE,
         GUMBO_TAG_IMG,  GUMBO_TAG_INPUT, GUMBO_TAG_ISINDEX,  GUMBO_TAG_KEYGEN,  GUMBO_TAG_LINK,
         GUMBO_TAG_META, GUMBO_TAG_PARAM, GUMBO_TAG_SOURCE,   GUMBO_TAG_TRACK,   GUMBO_TAG_WBR});
    Set(kRawText, {GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE, GUMBO_TAG_XMP, GUMBO_TAG_IFRAME,
                   GUMBO_TAG_NOEMBED, GUMBO_TAG_NOFRAMES, GUMBO_TAG_TEXTAREA, GUMBO_TAG_TITLE});
    Set(kFormatting, {GUMBO_TAG_A, GUMBO_TAG_B, GUMBO_TAG_BIG, GUMBO_TAG_CODE, GUMBO_TAG_EM,
                      GUMBO_TAG_FONT, GUMBO_TAG_I, GUMBO_TAG_NOBR, GUMBO_TAG_S, GUMBO_TAG_SMALL,
                      GUMBO_TAG_STRIKE, GUMBO_TAG_STRONG, GUMBO_TAG_TT, GUMBO_TAG_U});
    Set(kClosesP,
        {GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE,  GUMBO_TAG_ASIDE,      GUMBO_TAG_BLOCKQUOTE,
         GUMBO_TAG_CENTER,  GUMBO_TAG_DETAILS,  GUMBO_TAG_DIR,        GUMBO_TAG_DIV,
         GUMBO_TAG_DL,      GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,
         GUMBO_TAG_FOOTER,  GUMBO_TAG_HEADER,   GUMBO_TAG_HGROUP,     GUMBO_TAG_MAIN,
         GUMBO_TAG_MENU,    GUMBO_TAG_NAV,      GUMBO_TAG_OL,         GUMBO_TAG_P,
         GUMBO_TAG_SECTION, GUMBO_TAG_SUMMARY,  GUMBO_TAG_UL,         GUMBO_TAG_H1,
         GUMBO_TAG_H2,      GUMBO_TAG_H3,       GUMBO_TAG_H4,         GUMBO_TAG_H5,
         GUMBO_TAG_H6,      GUMBO_TAG_PRE,      GUMBO_TAG_LISTING,    GUMBO_TAG_FORM,
         GUMBO_TAG_TABLE,   GUMBO_TAG_HR,       GUMBO_TAG_XMP,        GUMBO_TAG_LI,
         GUMBO_TAG_DD,      GUMBO_TAG_DT,       GUMBO_TAG_PLAINTEXT});
    Set(kSpecial, {GUMBO_TAG_ADDRESS,    GUMBO_TAG_APPLET,   GUMBO_TAG_AREA,     GUMBO_TAG_ARTICLE,
                   GUMBO_TAG_ASIDE,      GUMBO_TAG_BASE,     GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND,
                   GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BODY,     GUMBO_TAG_BR,       GUMBO_TAG_BUTTON,
                   GUMBO_TAG_CAPTION,    GUMBO_TAG_CENTER,   GUMBO_TAG_COL,      GUMBO_TAG_COLGROUP,
                   GUMBO_TAG_DD,         GUMBO_TAG_DETAILS,  GUMBO_TAG_DIR,      GUMBO_TAG_DIV,
                   GUMBO_TAG_DL,         GUMBO_TAG_DT,       GUMBO_TAG_EMBED,    GUMBO_TAG_FIELDSET,
                   GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,   GUMBO_TAG_FOOTER,   GUMBO_TAG_FORM,
                   GUMBO_TAG_FRAME,      GUMBO_TAG_FRAMESET, GUMBO_TAG_H1,       GUMBO_TAG_H2,
                   GUMBO_TAG_H3,         GUMBO_TAG_H4,       GUMBO_TAG_H5,       GUMBO_TAG_H6,
                   GUMBO_TAG_HEAD,       GUMBO_TAG_HEADER,   GUMBO_TAG_HGROUP,   GUMBO_TAG_HR,
                   GUMBO_TAG_HTML,       GUMBO_TAG_IFRAME,   GUMBO_TAG_IMG,      GUMBO_TAG_INPUT,
                   GUMBO_TAG_ISINDEX,    GUMBO_TAG_LI,       GUMBO_TAG_LINK,     GUMBO_TAG_LISTING,
                   GUMBO_TAG_MAIN,       GUMBO_TAG_MARQUEE,  GUMBO_TAG_MENU,     GUMBO_TAG_META,
                   GUMBO_TAG_NAV,        GUMBO_TAG_NOEMBED,  GUMBO_TAG_NOFRAMES, GUMBO_TAG_NOSCRIPT,
                   GUMBO_TAG_OBJECT,     GUMBO_TAG_OL,       GUMBO_TAG_P,        GUMBO_TAG_PARAM,
                   GUMBO_TAG_PLAINTEXT,  GUMBO_TAG_PRE,      GUMBO_TAG_SCRIPT,   GUMBO_TAG_SECTION,
                   GUMBO_TAG_SELECT,     GUMBO_TAG_SOURCE,   GUMBO_TAG_STYLE,    GUMBO_TAG_SUMMARY,
                   GUMBO_TAG_TABLE,      GUMBO_TAG_TBODY,    GUMBO_TAG_TD,       GUMBO_TAG_TEMPLATE,
                   GUMBO_TAG_TEXTAREA,   GUMBO_TAG_TFOOT,    GUMBO_TAG_TH,       GUMBO_TAG_THEAD,
                   GUMBO_TAG_TITLE,      GUMBO_TAG_TR,       GUMBO_TAG_TRACK,    GUMBO_TAG_UL,
                   GUMBO_TAG_WBR,        GUMBO_TAG_XMP});
    Set(kScope, {GUMBO_TAG_APPLET, GUMBO_TAG_CAPTION, GUMBO_TAG_HTML, GUMBO_TAG_TABLE, GUMBO_TAG_TD,
                 GUMBO_TAG_TH, GUMBO_TAG_MARQUEE, GUMBO_TAG_OBJECT, GUMBO_TAG_TEMPLATE});
    Set(kMarker, {GUMBO_TAG_APPLET, GUMBO_TAG_OBJECT, GUMBO_TAG_MARQUEE, GUMBO_TAG_TD, GUMBO_TAG_TH,
                  GUMBO_TAG_CAPTION, GUMBO_TAG_TEMPLATE});
    Set(kBreakout, {GUMBO_TAG_B,       GUMBO_TAG_BIG,    GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BODY,
                    GUMBO_TAG_BR,      GUMBO_TAG_CENTER, GUMBO_TAG_CODE,       GUMBO_TAG_DD,
                    GUMBO_TAG_DIV,     GUMBO_TAG_DL,     GUMBO_TAG_DT,         GUMBO_TAG_EM,
                    GUMBO_TAG_EMBED,   GUMBO_TAG_H1,     GUMBO_TAG_H2,         GUMBO_TAG_H3,
                    GUMBO_TAG_H4,      GUMBO_TAG_H5,     GUMBO_TAG_H6,         GUMBO_TAG_HEAD,
                    GUMBO_TAG_HR,      GUMBO_TAG_I,      GUMBO_TAG_IMG,        GUMBO_TAG_LI,
                    GUMBO_TAG_LISTING, GUMBO_TAG_MENU,   GUMBO_TAG_META,       GUMBO_TAG_NOBR,
                    GUMBO_TAG_OL,      GUMBO_TAG_P,      GUMBO_TAG_PRE,        GUMBO_TAG_RUBY,
                    GUMBO_TAG_S,       GUMBO_TAG_SMALL,  GUMBO_TAG_SPAN,       GUMBO_TAG_STRONG,
                    GUMBO_TAG_STRIKE,  GUMBO_TAG_SUB,    GUMBO_TAG_SUP,        GUMBO_TAG_TABLE,
                    GUMBO_TAG_TT,      GUMBO_TAG_U,      GUMBO_TAG_UL,         GUMBO_TAG_VAR});
    Set(kReopens, {GUMBO_TAG_AREA, GUMBO_TAG_BR, GUMBO_TAG_EMBED, GUMBO_TAG_IMG, GUMBO_TAG_IMAGE,
                   GUMBO_TAG_INPUT, GUMBO_TAG_KEYGEN, GUMBO_TAG_WBR, GUMBO_TAG_XMP});
  }

  bool Has(GumboTag tag, Trait trait) const { return (traits_[tag] & trait) != 0; }

 private:
  void Set(Trait trait, std::initializer_list<GumboTag> tags) {
    for (const GumboTag tag : tags) traits_[tag] |= trait;
  }

  std::array<uint16_t, GUMBO_TAG_LAST + 1> traits_{};
};

const TraitTable& Traits() {
  static const TraitTable table;
  return table;
}

bool IsHeading(GumboTag tag) { return tag >= GUMBO_TAG_H1 && tag <= GUMBO_TAG_H6; }
bool IsTableSection(GumboTag tag) {
  return tag == GUMBO_TAG_TBODY || tag == GUMBO_TAG_THEAD || tag == GUMBO_TAG_TFOOT;
}
bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsTagBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The scan: the tokens as the parser's tokenizer cuts them (closely enough), and for
// each an estimate of what the tree builder does to its stack of open elements.
class Scanner {
 public:
  Scanner(std::string_view html, const ParserBounds& bounds) : html_(html), bounds_(bounds) {}

  // Runs the scan; the ranges of text left out, in order.
  std::vector<std::pair<size_t, size_t>> Run() {
    size_t i = 0;
    const size_t n = html_.size();
    while (i < n) {
      const size_t lt = html_.find('<', i);
      if (lt == std::string_view::npos) {
        Text();
        break;
      }
      if (lt > i) Text();
      i = lt;
      const char next = At(i + 1);
      if (next == '!') {
        i = SkipMarkupDeclaration(i);
      } else if (next == '?') {
        i = After('>', i + 2);
      } else if (next == '/') {
        if (IsAsciiAlpha(At(i + 2))) {
          const size_t name_end = NameEnd(i + 2);
          const Tag tag = ReadTag(name_end);
          if (tag.end == std::string_view::npos) break;  // a tag cut by the end is no tag
          if (tag.extra_begin != std::string_view::npos) {
            cuts_.emplace_back(tag.extra_begin, tag.extra_end);
          }
          EndTag(html_.substr(i + 2, name_end - i - 2));
          i = tag.end;
        } else if (At(i + 2) == '>') {
          i += 3;
        } else if (i + 2 >= n) {
          Text();
          i = n;
        } else {
          i = After('>', i + 2);
        }
      } else if (IsAsciiAlpha(next)) {
        const size_t name_end = NameEnd(i + 1);
        const Tag tag = ReadTag(name_end);
        const size_t end = tag.end;
        if (end == std::string_view::npos) break;
        const std::string_view name = html_.substr(i + 1, name_end - i - 1);
        std::string_view attributes = html_.substr(name_end, end - 1 - name_end);
        while (!attributes.empty() && (IsTagBlank(attributes.back()) || attributes.back() == '/')) {
          attributes.remove_suffix(1);
        }
        while (!attributes.empty() && IsTagBlank(attributes.front())) attributes.remove_prefix(1);
        const Outcome outcome = StartTag(name, attributes, tag.self_closing);
        if (!outcome.kept) {
          cuts_.emplace_back(i, end);
        } else if (tag.extra_begin != std::string_view::npos) {
          cuts_.emplace_back(tag.extra_begin, tag.extra_end);
        }
        i = end;
        if (outcome.plaintext) break;
        if (outcome.raw_text) i = RawTextEnd(name, i);
      } else {
        Text();
        i = lt + 1;
      }
    }
    return std::move(cuts_);
  }

 private:
  struct Entry {
    GumboTag tag;
    std::string_view name;        // as written; what tells apart the elements without a tag
    std::string_view attributes;  // as written, for formatting elements
    bool foreign;                 // SVG or MathML content
    bool listed;                  // a formatting element that the parser may reopen
  };

  // A formatting element closed without its end tag, which the parser opens again before
  // the next text or inline element; `level` is the number of markers open when it closed.
  struct Closed {
    GumboTag tag;
    std::string_view name;
    std::string_view attributes;
    size_t level;
  };

  struct Outcome {
    bool kept = true;
    bool raw_text = false;
    bool plaintext = false;
  };

  char At(size_t i) const { return i < html_.size() ? html_[i] : '\0'; }

  bool At(size_t i, std::string_view text) const {
    return i <= html_.size() && html_.substr(i).starts_with(text);
  }

  size_t After(char c, size_t from) const {
    const size_t at = html_.find(c, from);
    return at == std::string_view::npos ? html_.size() : at + 1;
  }

  size_t SkipMarkupDeclaration(size_t i) const {
    if (At(i, "<!--")) {
      // "<!-->" and "<!--->" are whole comments; otherwise one ends at "-->" or "--!>".
      if (At(i + 4) == '>') return i + 5;
      if (At(i + 4) == '-' && At(i + 5) == '>') return i + 6;
      for (size_t j = i + 4; j < html_.size(); ++j) {
        if (At(j, "-->")) return j + 3;
        if (At(j, "--!>")) return j + 4;
      }
      return html_.size();
    }
    if (InForeignContent() && At(i, "<![CDATA[")) {
      const size_t end = html_.find("]]>", i + 9);
      return end == std::string_view::npos ? html_.size() : end + 3;
    }
    return After('>', i + 2);
  }

  size_t NameEnd(size_t i) const {
    while (i < html_.size() && !IsTagBlank(html_[i]) && html_[i] != '/' && html_[i] != '>') {
      ++i;
    }
    return i;
  }

  struct Tag {
    size_t end = std::string_view::npos;  // past its '>'; npos when the input ends first
    bool self_closing = false;
    // The attributes beyond the bound, from the first one's name to the last one's end.
    size_t extra_begin = std::string_view::npos;
    size_t extra_end = std::string_view::npos;
  };

  // The tag whose name ends at `i`, its attributes read as the tokenizer reads them.
  Tag ReadTag(size_t i) const {
    const size_t n = html_.size();
    Tag tag;
    size_t attributes = 0;
    bool slash = false;
    for (;;) {
      while (i < n && (IsTagBlank(html_[i]) || html_[i] == '/')) {
        slash = html_[i] == '/';
        ++i;
      }
      if (i >= n) return {};
      if (html_[i] == '>') {
        tag.end = i + 1;
        tag.self_closing = slash;
        return tag;
      }
      slash = false;
      if (++attributes == bounds_.max_attributes + 1) tag.extra_begin = i;
      // A name (its first character may be '='), then maybe a value.
      ++i;
      while (i < n && !IsTagBlank(html_[i]) && html_[i] != '/' && html_[i] != '>' &&
             html_[i] != '=') {
        ++i;
      }
      size_t after_name = i;
      while (i < n && IsTagBlank(html_[i])) ++i;
      if (i < n && html_[i] == '=') {
        ++i;
        while (i < n && IsTagBlank(html_[i])) ++i;
        if (i >= n) return {};
        if (html_[i] == '"' || html_[i] == '\'') {
          const size_t close = html_.find(html_[i], i + 1);
          if (close == std::string_view::npos) return {};
          i = close + 1;
        } else {
          while (i < n && !IsTagBlank(html_[i]) && html_[i] != '>') ++i;
        }
        after_name = i;
      }
      if (tag.extra_begin != std::string_view::npos) tag.extra_end = after_name;
    }
  }

  // Where the text of a raw-text element ends: at its end tag.
  size_t RawTextEnd(std::string_view name, size_t i) const {
    for (;;) {
      const size_t at = html_.find("</", i);
      if (at == std::string_view::npos) return html_.size();
      const size_t name_end = at + 2 + name.size();
      if (name_end <= html_.size() &&
          EqualsIgnoringAsciiCase(html_.substr(at + 2, name.size()), name) &&
          (name_end == html_.size() || IsTagBlank(html_[name_end]) || html_[name_end] == '/' ||
           html_[name_end] == '>')) {
        return at;
      }
      i = at + 2;
    }
  }

  // ------------------------------------------------------------------------------------
  // The stack

  bool Has(const Entry& entry, Trait trait) const {
    return !entry.foreign && Traits().Has(entry.tag, trait);
  }

  bool Is(const Entry& entry, GumboTag tag) const { return !entry.foreign && entry.tag == tag; }

  bool Names(const Entry& entry, GumboTag tag, std::string_view name) const {
    if (entry.tag != tag) return false;
    return tag != GUMBO_TAG_UNKNOWN || EqualsIgnoringAsciiCase(entry.name, name);
  }

  bool IsIntegrationPoint(const Entry& entry) const {
    switch (entry.tag) {
      case GUMBO_TAG_FOREIGNOBJECT:
      case GUMBO_TAG_DESC:
      case GUMBO_TAG_TITLE:
      case GUMBO_TAG_MI:
      case GUMBO_TAG_MO:
      case GUMBO_TAG_MN:
      case GUMBO_TAG_MS:
      case GUMBO_TAG_MTEXT:
      case GUMBO_TAG_ANNOTATION_XML:
        return entry.foreign;
      default:
        return false;
    }
  }

  bool InForeignContent() const {
    return !stack_.empty() && stack_.back().foreign && !IsIntegrationPoint(stack_.back());
  }

  void Push(GumboTag tag, std::string_view name, std::string_view attributes, bool foreign) {
    const bool formatting = !foreign && Traits().Has(tag, kFormatting);
    if (formatting) KeepThreeAlike(tag, attributes);
    stack_.push_back({tag, name, attributes, foreign, formatting});
    if (!foreign) ++counts_[tag];
    if (Has(stack_.back(), kMarker)) ++markers_;
  }

  void PopTop(bool reopen_formatting) {
    const Entry entry = stack_.back();
    stack_.pop_back();
    if (!entry.foreign) --counts_[entry.tag];
    if (Has(entry, kMarker)) {
      --markers_;
      while (!closed_.empty() && closed_.back().level > markers_) closed_.pop_back();
    } else if (reopen_formatting && entry.listed) {
      closed_.push_back({entry.tag, entry.name, entry.attributes, markers_});
    }
  }

  // Pops the entries above `k` and `k` itself, which its end tag (or an implied one)
  // closes.
  void PopThrough(size_t k) {
    while (stack_.size() > k + 1) PopTop(true);
    PopTop(false);
  }

  void PopAbove(size_t k) {
    while (stack_.size() > k + 1) PopTop(true);
  }

  // The parser reopens the formatting elements closed since the last marker.
  void Reopen() {
    size_t first = closed_.size();
    while (first > 0 && closed_[first - 1].level == markers_) --first;
    for (size_t j = first; j < closed_.size(); ++j) {
      stack_.push_back({closed_[j].tag, closed_[j].name, closed_[j].attributes, false, true});
      ++counts_[closed_[j].tag];
    }
    closed_.resize(first);
  }

  // The formatting elements after the last marker, open or closed.
  size_t FormattingSinceMarker() const {
    size_t count = 0;
    for (size_t k = stack_.size(); k-- > 0;) {
      if (Has(stack_[k], kMarker)) break;
      if (stack_[k].listed) ++count;
    }
    for (size_t j = closed_.size(); j-- > 0 && closed_[j].level == markers_;) ++count;
    return count;
  }

  // The parser keeps no more than three alike formatting elements (same tag, same
  // attributes) after the last marker: the earliest of them is forgotten.
  void KeepThreeAlike(GumboTag tag, std::string_view attributes) {
    size_t alike = 0;
    size_t earliest_open = stack_.size();
    for (size_t k = stack_.size(); k-- > 0;) {
      const Entry& entry = stack_[k];
      if (Has(entry, kMarker)) break;
      if (entry.listed && entry.tag == tag && entry.attributes == attributes) {
        ++alike;
        earliest_open = k;
      }
    }
    size_t earliest_closed = closed_.size();
    for (size_t j = closed_.size(); j-- > 0 && closed_[j].level == markers_;) {
      if (closed_[j].tag == tag && closed_[j].attributes == attributes) {
        ++alike;
        earliest_closed = j;
      }
    }
    if (alike < 3) return;
    if (earliest_closed < closed_.size()) {
      closed_.erase(closed_.begin() + static_cast<std::ptrdiff_t>(earliest_closed));
    } else if (earliest_open < stack_.size()) {
      stack_[earliest_open].listed = false;
    }
  }

  // The nearest entry that `matches` with nothing between that bounds the search (an
  // element of `bounds`, an element of the default scope, any SVG or MathML element);
  // npos when there is none.
  template <typename Matches, typename Bounds>
  size_t FindInScope(Matches matches, Bounds bounds) const {
    for (size_t k = stack_.size(); k-- > 0;) {
      const Entry& entry = stack_[k];
      if (entry.foreign) return std::string_view::npos;
      if (matches(entry)) return k;
      if (Has(entry, kScope) || bounds(entry)) return std::string_view::npos;
    }
    return std::string_view::npos;
  }

  size_t FindInScope(GumboTag tag) const {
    if (counts_[tag] == 0 && tag != GUMBO_TAG_UNKNOWN) return std::string_view::npos;
    return FindInScope([&](const Entry& e) { return e.tag == tag; },
                       [](const Entry&) { return false; });
  }

  void CloseP() {
    if (counts_[GUMBO_TAG_P] == 0) return;
    const size_t k = FindInScope([](const Entry& e) { return e.tag == GUMBO_TAG_P; },
                                 [](const Entry& e) { return e.tag == GUMBO_TAG_BUTTON; });
    if (k != std::string_view::npos) PopThrough(k);
  }

  // The entry that decides the table insertion modes: the nearest table, table section,
  // row, cell, caption or column group; npos when a template, SVG or MathML comes first.
  size_t TableContext() const {
    for (size_t k = stack_.size(); k-- > 0;) {
      const Entry& entry = stack_[k];
      if (entry.foreign || entry.tag == GUMBO_TAG_TEMPLATE) return std::string_view::npos;
      switch (entry.tag) {
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TFOOT:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH:
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_COLGROUP:
          return k;
        default:
          break;
      }
    }
    return std::string_view::npos;
  }

  // Closes the cell, caption or column group that a row, cell or section start tag ends
  // (and for a row, the row); the table, section or row left as context, or npos.
  size_t CloseCellFor(GumboTag tag) {
    size_t k = TableContext();
    while (k != std::string_view::npos) {
      const GumboTag context = stack_[k].tag;
      const bool closes = context == GUMBO_TAG_TD || context == GUMBO_TAG_TH ||
                          context == GUMBO_TAG_CAPTION || context == GUMBO_TAG_COLGROUP ||
                          (context == GUMBO_TAG_TR && tag != GUMBO_TAG_TD && tag != GUMBO_TAG_TH) ||
                          (IsTableSection(context) && IsTableSection(tag));
      if (!closes) break;
      PopThrough(k);
      k = TableContext();
    }
    return k;
  }

  // ------------------------------------------------------------------------------------
  // Tokens

  void Text() { Reopen(); }

  Outcome StartTag(std::string_view name, std::string_view attributes, bool self_closing) {
    const GumboTag tag = gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size()));
    const TraitTable& traits = Traits();
    Outcome outcome;
    // A tag that would open an element too deep is left out before it changes anything:
    // the parser never sees it. (Room is kept for the section and row a cell implies.)
    const bool foreign = InForeignContent() && !traits.Has(tag, kBreakout);
    const bool opens = foreign || tag == GUMBO_TAG_SVG || tag == GUMBO_TAG_MATH
                           ? !self_closing
                           : !traits.Has(tag, kVoid) && !traits.Has(tag, kRawText) &&
                                 tag != GUMBO_TAG_HTML && tag != GUMBO_TAG_HEAD &&
                                 tag != GUMBO_TAG_BODY;
    if (opens && stack_.size() + 3 > bounds_.max_depth) {
      outcome.kept = false;
      return outcome;
    }
    // The parser opens again every formatting element closed before the next text, so
    // many of them at once multiply the tree: <p> after <p> would carry them all.
    if (!foreign && traits.Has(tag, kFormatting) &&
        FormattingSinceMarker() >= bounds_.max_formatting) {
      outcome.kept = false;
      return outcome;
    }
    if (foreign) {
      // An SVG or MathML element; "<x/>" opens nothing there.
      if (!self_closing) Push(tag, name, attributes, true);
      return outcome;
    }
    while (InForeignContent()) PopTop(false);
    if (tag == GUMBO_TAG_SVG || tag == GUMBO_TAG_MATH) {
      Reopen();
      if (!self_closing) Push(tag, name, attributes, true);
      return outcome;
    }
    if (tag == GUMBO_TAG_HTML || tag == GUMBO_TAG_BODY) {
      // The first makes the element; the others add their attributes to it.
      outcome.kept = ++root_tags_[tag == GUMBO_TAG_BODY] <= bounds_.max_root_tags;
      return outcome;
    }
    if (tag == GUMBO_TAG_HEAD) return outcome;
    if (traits.Has(tag, kClosesP)) {
      if (tag == GUMBO_TAG_TABLE) {
        const size_t context = TableContext();
        if (context != std::string_view::npos && stack_[context].tag != GUMBO_TAG_TD &&
            stack_[context].tag != GUMBO_TAG_TH && stack_[context].tag != GUMBO_TAG_CAPTION) {
          // A table start tag in a table ends the table first.
          const size_t table = FindInScope(GUMBO_TAG_TABLE);
          if (table != std::string_view::npos) PopThrough(table);
        }
      }
      if (tag == GUMBO_TAG_LI || tag == GUMBO_TAG_DD || tag == GUMBO_TAG_DT) CloseListItem(tag);
      if (tag == GUMBO_TAG_FORM && counts_[GUMBO_TAG_FORM] > 0) return outcome;  // ignored
      CloseP();
      if (IsHeading(tag) && !stack_.empty() && !stack_.back().foreign &&
          IsHeading(stack_.back().tag)) {
        PopTop(false);
      }
    }
    if (traits.Has(tag, kReopens)) Reopen();
    if (traits.Has(tag, kVoid)) return outcome;
    if (traits.Has(tag, kRawText)) {
      // Its text is skipped; the element holds nothing else, so the stack is as before.
      outcome.raw_text = true;
      return outcome;
    }
    switch (tag) {
      case GUMBO_TAG_PLAINTEXT:
        outcome.plaintext = true;
        break;
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH:
      case GUMBO_TAG_TR:
        return TablePart(tag, name, attributes);
      case GUMBO_TAG_TBODY:
      case GUMBO_TAG_THEAD:
      case GUMBO_TAG_TFOOT:
      case GUMBO_TAG_CAPTION:
      case GUMBO_TAG_COLGROUP: {
        const size_t k = CloseCellFor(tag);
        if (k == std::string_view::npos) return outcome;  // ignored outside tables
        PopAbove(k);
        break;
      }
      case GUMBO_TAG_A:
      case GUMBO_TAG_NOBR: {
        // An open one is closed first, as if by its end tag.
        Adopt(tag, name);
        Reopen();
        break;
      }
      case GUMBO_TAG_BUTTON: {
        const size_t k = FindInScope(GUMBO_TAG_BUTTON);
        if (k != std::string_view::npos) PopThrough(k);
        Reopen();
        break;
      }
      case GUMBO_TAG_OPTION:
      case GUMBO_TAG_OPTGROUP:
        if (!stack_.empty() && Is(stack_.back(), GUMBO_TAG_OPTION)) PopTop(false);
        if (tag == GUMBO_TAG_OPTGROUP && !stack_.empty() && Is(stack_.back(), GUMBO_TAG_OPTGROUP)) {
          PopTop(false);
        }
        Reopen();
        break;
      default:
        if (!traits.Has(tag, kClosesP) && tag != GUMBO_TAG_TEMPLATE) Reopen();
        break;
    }
    Push(tag, name, attributes, false);
    return outcome;
  }

  // <li> closes the open list item (<dd> and <dt> the open definition) unless an element
  // other than <address>, <div> and <p> lies between.
  void CloseListItem(GumboTag tag) {
    for (size_t k = stack_.size(); k-- > 0;) {
      const Entry& entry = stack_[k];
      if (entry.foreign) return;
      const bool item = tag == GUMBO_TAG_LI
                            ? entry.tag == GUMBO_TAG_LI
                            : (entry.tag == GUMBO_TAG_DD || entry.tag == GUMBO_TAG_DT);
      if (item) {
        PopThrough(k);
        return;
      }
      if (Has(entry, kSpecial) && entry.tag != GUMBO_TAG_ADDRESS && entry.tag != GUMBO_TAG_DIV &&
          entry.tag != GUMBO_TAG_P) {
        return;
      }
    }
  }

  // A cell or a row, with the section and row the parser makes up around it.
  Outcome TablePart(GumboTag tag, std::string_view name, std::string_view attributes) {
    Outcome outcome;
    const size_t k = CloseCellFor(tag);
    if (k == std::string_view::npos) return outcome;  // ignored outside tables
    PopAbove(k);
    const GumboTag context = stack_[k].tag;
    const bool row = tag == GUMBO_TAG_TR;
    if (context == GUMBO_TAG_TABLE) Push(GUMBO_TAG_TBODY, {}, {}, false);
    if (!row && context != GUMBO_TAG_TR) Push(GUMBO_TAG_TR, {}, {}, false);
    Push(tag, name, attributes, false);
    return outcome;
  }

  void EndTag(std::string_view name) {
    const GumboTag tag = gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size()));
    // In SVG and MathML content an end tag closes the nearest element of its name.
    for (size_t k = stack_.size(); k-- > 0 && stack_[k].foreign;) {
      if (Names(stack_[k], tag, name)) {
        PopThrough(k);
        return;
      }
    }
    const TraitTable& traits = Traits();
    const auto none = [](const Entry&) { return false; };
    size_t k = std::string_view::npos;
    if (tag == GUMBO_TAG_P) {
      if (counts_[GUMBO_TAG_P] == 0) return;
      k = FindInScope([](const Entry& e) { return e.tag == GUMBO_TAG_P; },
                      [](const Entry& e) { return e.tag == GUMBO_TAG_BUTTON; });
    } else if (tag == GUMBO_TAG_LI) {
      if (counts_[GUMBO_TAG_LI] == 0) return;
      k = FindInScope(
          [](const Entry& e) { return e.tag == GUMBO_TAG_LI; },
          [](const Entry& e) { return e.tag == GUMBO_TAG_OL || e.tag == GUMBO_TAG_UL; });
    } else if (IsHeading(tag)) {
      k = FindInScope([](const Entry& e) { return IsHeading(e.tag); }, none);
    } else if (tag == GUMBO_TAG_FORM) {
      k = FindInScope(GUMBO_TAG_FORM);
      if (k != std::string_view::npos) Erase(k);
      return;
    } else if (traits.Has(tag, kFormatting)) {
      Adopt(tag, name);
      return;
    } else if (tag == GUMBO_TAG_TABLE || IsTableSection(tag) || tag == GUMBO_TAG_TR ||
               tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH || tag == GUMBO_TAG_CAPTION ||
               tag == GUMBO_TAG_TEMPLATE) {
      if (counts_[tag] == 0) return;
      for (k = stack_.size(); k-- > 0;) {
        if (stack_[k].foreign ||
            (stack_[k].tag == GUMBO_TAG_TEMPLATE && tag != GUMBO_TAG_TEMPLATE)) {
          return;
        }
        if (stack_[k].tag == tag) break;
        if (stack_[k].tag == GUMBO_TAG_TABLE && tag != GUMBO_TAG_TABLE) return;
      }
    } else if (tag == GUMBO_TAG_COLGROUP) {
      if (!stack_.empty() && Is(stack_.back(), GUMBO_TAG_COLGROUP)) PopTop(false);
      return;
    } else if (tag == GUMBO_TAG_SELECT) {
      for (k = stack_.size(); k-- > 0;) {
        const Entry& entry = stack_[k];
        if (Is(entry, GUMBO_TAG_SELECT)) break;
        if (!Is(entry, GUMBO_TAG_OPTION) && !Is(entry, GUMBO_TAG_OPTGROUP)) return;
      }
    } else if (tag == GUMBO_TAG_BR) {
      Reopen();  // read as <br>
      return;
    } else if (tag == GUMBO_TAG_BODY || tag == GUMBO_TAG_HTML) {
      return;
    } else if (traits.Has(tag, kSpecial)) {
      if (counts_[tag] == 0) return;
      k = FindInScope(tag);
    } else {
      // Any other end tag closes the nearest element of its name, unless a special
      // element comes first.
      for (size_t j = stack_.size(); j-- > 0;) {
        const Entry& entry = stack_[j];
        if (entry.foreign || Has(entry, kSpecial)) return;
        if (Names(entry, tag, name)) {
          k = j;
          break;
        }
      }
    }
    if (k != std::string_view::npos && k < stack_.size()) PopThrough(k);
  }

  // The end of a formatting element (or the start of an <a> or <nobr> while one is
  // open). With no special element opened inside it, the parser closes it and everything
  // inside. Otherwise the first special element inside (the furthest block) moves out of
  // it: the formatting element leaves the stack, with the unlisted elements between the
  // two, and its copy inside the furthest block is closed at once, with all above it,
  // unless another special element lies there (then the estimate keeps what is left).
  void Adopt(GumboTag tag, std::string_view name) {
    if (!stack_.empty() && Is(stack_.back(), tag) && !stack_.back().listed) {
      PopTop(false);
      return;
    }
    size_t k = stack_.size();
    while (k-- > 0) {
      const Entry& entry = stack_[k];
      if (Has(entry, kMarker)) {
        k = stack_.size();
        break;
      }
      if (entry.listed && entry.tag == tag) break;
    }
    if (k >= stack_.size()) {
      // Closed already: the parser forgets it.
      for (size_t j = closed_.size(); j-- > 0 && closed_[j].level == markers_;) {
        if (closed_[j].tag == tag) {
          closed_.erase(closed_.begin() + static_cast<std::ptrdiff_t>(j));
          return;
        }
      }
      if (tag == GUMBO_TAG_A || tag == GUMBO_TAG_NOBR) return;  // a start tag: nothing open
      for (size_t j = stack_.size(); j-- > 0;) {
        const Entry& entry = stack_[j];
        if (entry.foreign || Has(entry, kSpecial)) return;
        if (Names(entry, tag, name)) {
          PopThrough(j);
          return;
        }
      }
      return;
    }
    size_t furthest = stack_.size();
    for (size_t j = k + 1; j < stack_.size(); ++j) {
      if (stack_[j].foreign || Has(stack_[j], kScope)) return;  // out of scope: ignored
      if (furthest == stack_.size() && Has(stack_[j], kSpecial)) furthest = j;
    }
    if (furthest == stack_.size()) {
      PopThrough(k);
      return;
    }
    bool special_above = false;
    for (size_t j = furthest + 1; j < stack_.size(); ++j) {
      special_above = special_above || Has(stack_[j], kSpecial);
    }
    for (size_t j = furthest; j-- > k + 1;) {
      if (!stack_[j].listed) Erase(j);
    }
    Erase(k);
    furthest = k;
    while (!Has(stack_[furthest], kSpecial)) ++furthest;
    if (!special_above) PopAbove(furthest);
  }

  void Erase(size_t k) {
    if (!stack_[k].foreign) --counts_[stack_[k].tag];
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(k));
  }

  std::string_view html_;
  const ParserBounds bounds_;
  size_t root_tags_[2] = {};  // <html>, <body>
  std::vector<Entry> stack_;
  std::vector<Closed> closed_;
  size_t markers_ = 0;
  std::array<size_t, GUMBO_TAG_LAST + 1> counts_{};  // HTML entries by tag
  std::vector<std::pair<size_t, size_t>> cuts_;
};

}  // namespace

std::string BoundParserWork(std::string html, const ParserBounds& bounds, size_t* removed) {
  const std::vector<std::pair<size_t, size_t>> cuts = Scanner(html, bounds).Run();
  if (removed) *removed = cuts.size();
  if (cuts.empty()) return html;
  std::string kept;
  kept.reserve(html.size());
  size_t from = 0;
  for (const auto& [begin, end] : cuts) {
    kept.append(html, from, begin - from);
    from = end;
  }
  kept.append(html, from, std::string::npos);
  return kept;
}

}  // namespace kx::html
