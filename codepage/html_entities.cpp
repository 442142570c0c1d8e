// Decoding of HTML character references in rich-text bodies.
//
// The decoder is defined as a sequence of "find the first occurrence, replace it, search
// again from the start" loops: one loop per named entity, then one per distinct numeric
// reference in the order in which they come up. Run literally, that is quadratic. The code
// below gets the same result in linear time:
//
// * A replace-all loop is a single left-to-right scan. After a replacement, nothing before
//   (replacement start - pattern length + 1) can have become an occurrence, because the
//   text there is unchanged and held none; the scan resumes from that point. The text is
//   compacted in place (a read and a write cursor), and the resume step moves the few
//   characters it re-examines back to just before the read cursor.
//
// * Numeric references: a replacement whose character cannot take part in a reference
//   (anything but '&', '#', ';', 'x', 'X' and hex digits) never changes whether a
//   neighbouring reference matches, never creates one, and never decides whether a ';' is
//   swallowed. While only such references come up, running one replace-all per reference
//   is the same as walking the text once and replacing each "&#" by the earliest-seen
//   reference that matches there (or adopting it as the next reference). A trie of the
//   references seen so far makes that match cheap. When a reference that replaces with one
//   of those characters comes up, the references seen so far are first applied to the rest
//   of the text (that is the state the literal loop would be in), then that one reference
//   gets its own exact replace-all, and the walk starts over after it with an empty trie.
//
// Only texts crafted to hold thousands of such interacting references make the exact
// replace-alls add up; past a generous work budget the remaining numeric references are
// left as written, as they are after a reference that does not convert.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/codecs.h"

namespace kx {

namespace {

constexpr size_t kNoChange = std::u16string::npos;

struct NamedEntity {
  std::u16string_view name;
  std::optional<char16_t> replacement;
};

// Applied in this order; each is matched without its ';'.
constexpr NamedEntity kNamedEntities[] = {
    {u"&brvbar", u'|'}, {u"&deg", u'\u00B0'},  {u"&#176", u'\u00B0'}, {u"&plusmn", u'+'},
    {u"&para", u'\u00B6'}, {u"&amp", u'&'},    {u"&lt", u'<'},        {u"&gt", u'>'},
    {u"&copy", u'c'},   {u"&quot", u'"'},      {u"&apos", u'\''},     {u"&trade", u'T'},
    {u"&nbsp", std::nullopt}, {u"&car", u'\n'}, {u"&ret", u'\r'},
};

void MoveUnits(char16_t* dst, const char16_t* src, size_t count) {
  if (count != 0 && dst != src) std::memmove(dst, src, count * sizeof(char16_t));
}

// Replaces every occurrence of `pattern` in `text`, together with a ';' right after it,
// by `replacement`, with the result of searching again from the start after each
// replacement. No occurrence may start before `from`. Returns the position of the
// leftmost replacement, or kNoChange.
size_t ReplaceEveryOccurrence(std::u16string& text, size_t from, std::u16string_view pattern,
                              std::optional<char16_t> replacement) {
  const size_t length = pattern.size();
  char16_t* buf = text.data();
  const size_t n = text.size();
  // The text is buf[0, w) followed by buf[r, n); r - w only grows.
  size_t w = from;
  size_t r = from;
  size_t leftmost = kNoChange;
  for (;;) {
    const size_t found = std::u16string_view(buf + r, n - r).find(pattern);
    if (found == std::u16string_view::npos) break;
    const size_t at = r + found;
    MoveUnits(buf + w, buf + r, at - r);
    w += at - r;
    size_t end = at + length;
    if (end < n && buf[end] == u';') ++end;
    if (w < leftmost) leftmost = w;
    if (replacement) buf[w++] = *replacement;
    r = end;
    // A new occurrence can start no earlier than length - 1 units before the place of
    // the replacement: hand those units, and the replacement, back to the unread side.
    const size_t back = std::min(length - 1 + (replacement ? 1 : 0), w);
    MoveUnits(buf + r - back, buf + w - back, back);
    w -= back;
    r -= back;
  }
  MoveUnits(buf + w, buf + r, n - r);
  text.resize(w + (n - r));
  return leftmost;
}

// ---------------------------------------------------------------------------------------
// Numeric references

enum Marker : uint8_t { kDecimal = 0, kHexLower = 1, kHexUpper = 2 };

bool IsDecimalDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHexDigit(char16_t c) {
  return IsDecimalDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}
int HexValue(char16_t c) {
  if (IsDecimalDigit(c)) return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return c - u'a' + 10;
}

// A replacement character that could change what a neighbouring "&#" reads as.
bool CanInteract(char16_t c) {
  return c == u'&' || c == u'#' || c == u';' || c == u'x' || c == u'X' || IsHexDigit(c);
}

constexpr uint32_t kLargestReference = 0xFFFE;

// What the text holds at a "&#": the marker, the digit run and whether ';' follows.
struct Anchor {
  Marker marker = kDecimal;
  size_t digits_begin = 0;
  size_t digits_end = 0;
  bool semicolon = false;
  // The reference this anchor spells, if it is one the decoder converts.
  bool convertible = false;
  char16_t value = 0;

  size_t ReferenceLength(size_t at) const { return digits_end - at + (semicolon ? 1 : 0); }
};

Anchor ReadAnchor(const char16_t* buf, size_t n, size_t at) {
  Anchor a;
  size_t q = at + 2;
  if (q < n && buf[q] == u'x') {
    a.marker = kHexLower;
    ++q;
  } else if (q < n && buf[q] == u'X') {
    a.marker = kHexUpper;
    ++q;
  }
  a.digits_begin = q;
  uint32_t value = 0;
  bool too_large = false;
  if (a.marker == kDecimal) {
    for (; q < n && IsDecimalDigit(buf[q]); ++q) {
      if (!too_large) value = value * 10 + static_cast<uint32_t>(buf[q] - u'0');
      too_large = too_large || value > kLargestReference;
    }
  } else {
    for (; q < n && IsHexDigit(buf[q]); ++q) {
      if (!too_large) value = value * 16 + static_cast<uint32_t>(HexValue(buf[q]));
      too_large = too_large || value > kLargestReference;
    }
  }
  a.digits_end = q;
  a.semicolon = q < n && buf[q] == u';';
  a.convertible = q > a.digits_begin && !too_large;
  a.value = static_cast<char16_t>(value);
  return a;
}

// The references adopted so far in one walk, keyed by marker and digits. Each node may
// end a reference without ';' (matching any anchor whose digits start with these) and one
// with ';' (matching exactly these digits followed by ';').
class ReferenceTrie {
 public:
  struct Match {
    int32_t order = -1;  // adoption order; the earliest matching reference wins
    size_t length = 0;
    char16_t value = 0;
  };

  void Clear() {
    nodes_.assign(3, Node{});
    next_order_ = 0;
  }

  void Add(const char16_t* buf, size_t at, const Anchor& a) {
    int32_t node = a.marker;
    for (size_t q = a.digits_begin; q < a.digits_end; ++q) node = ChildOrNew(node, buf[q]);
    Node& end = nodes_[static_cast<size_t>(node)];
    End& slot = a.semicolon ? end.with_semicolon : end.plain;
    slot.order = next_order_++;
    slot.value = a.value;
    slot.length = a.ReferenceLength(at);
  }

  Match Find(const char16_t* buf, const Anchor& a) const {
    Match best;
    int32_t node = a.marker;
    size_t q = a.digits_begin;
    for (; q < a.digits_end; ++q) {
      node = Child(node, buf[q]);
      if (node < 0) break;
      Consider(nodes_[static_cast<size_t>(node)].plain, best);
    }
    if (q == a.digits_end && node >= 0 && a.semicolon) {
      Consider(nodes_[static_cast<size_t>(node)].with_semicolon, best);
    }
    return best;
  }

 private:
  struct End {
    int32_t order = -1;
    char16_t value = 0;
    size_t length = 0;
  };
  struct Node {
    int32_t first_child = -1;
    int32_t next_sibling = -1;
    char16_t unit = 0;
    End plain;
    End with_semicolon;
  };

  static void Consider(const End& end, Match& best) {
    if (end.order >= 0 && (best.order < 0 || end.order < best.order)) {
      best.order = end.order;
      best.length = end.length;
      best.value = end.value;
    }
  }

  int32_t Child(int32_t node, char16_t unit) const {
    for (int32_t c = nodes_[static_cast<size_t>(node)].first_child; c >= 0;
         c = nodes_[static_cast<size_t>(c)].next_sibling) {
      if (nodes_[static_cast<size_t>(c)].unit == unit) return c;
    }
    return -1;
  }

  int32_t ChildOrNew(int32_t node, char16_t unit) {
    const int32_t existing = Child(node, unit);
    if (existing >= 0) return existing;
    Node child;
    child.unit = unit;
    child.next_sibling = nodes_[static_cast<size_t>(node)].first_child;
    nodes_.push_back(child);
    const auto index = static_cast<int32_t>(nodes_.size() - 1);
    nodes_[static_cast<size_t>(node)].first_child = index;
    return index;
  }

  std::vector<Node> nodes_;
  int32_t next_order_ = 0;
};

// The outcome of one walk over the text.
struct WalkResult {
  // A reference whose replacement can interact came up at this position (in the
  // compacted text); it still needs its own exact replace-all.
  size_t interacting_at = kNoChange;
  std::u16string interacting_reference;
  char16_t interacting_value = 0;
  // A "&#" that does not convert came up first: no further references are adopted.
  bool finished = false;
};

// Walks the text from `from` (no "&#" before it), replacing each "&#" by the earliest
// adopted reference that matches there, adopting new references as they come, until a
// reference turns up that does not convert or whose replacement can interact; from then
// on only the adopted ones are applied.
WalkResult WalkReferences(std::u16string& text, size_t from, ReferenceTrie& trie) {
  WalkResult result;
  trie.Clear();
  char16_t* buf = text.data();
  const size_t n = text.size();
  size_t w = from;
  size_t r = from;
  bool adopting = true;
  while (r + 1 < n) {
    const auto* amp = std::char_traits<char16_t>::find(buf + r, n - 1 - r, u'&');
    if (amp == nullptr) break;
    const auto at = static_cast<size_t>(amp - buf);
    if (buf[at + 1] != u'#') {
      MoveUnits(buf + w, buf + r, at + 1 - r);
      w += at + 1 - r;
      r = at + 1;
      continue;
    }
    MoveUnits(buf + w, buf + r, at - r);
    w += at - r;
    r = at;
    const Anchor anchor = ReadAnchor(buf, n, at);
    ReferenceTrie::Match match = trie.Find(buf, anchor);
    if (match.order < 0 && adopting) {
      if (!anchor.convertible) {
        result.finished = true;
        adopting = false;
      } else if (CanInteract(anchor.value)) {
        result.interacting_at = w;
        result.interacting_reference.assign(buf + at, anchor.ReferenceLength(at));
        result.interacting_value = anchor.value;
        adopting = false;
      } else {
        trie.Add(buf, at, anchor);
        match.order = 0;
        match.length = anchor.ReferenceLength(at);
        match.value = anchor.value;
      }
    }
    if (match.order < 0) {
      // Left as written; the next "&#" cannot start before the '#'.
      buf[w++] = u'&';
      buf[w++] = u'#';
      r = at + 2;
      continue;
    }
    size_t end = at + match.length;
    if (end < n && buf[end] == u';') ++end;
    buf[w++] = match.value;
    r = end;
  }
  MoveUnits(buf + w, buf + r, n - r);
  text.resize(w + (n - r));
  return result;
}

void DecodeNumericReferences(std::u16string& text) {
  // Each exact replace-all and each walk costs about the length of the text behind its
  // starting point; ordinary texts need a handful of them.
  const size_t budget = 32 * text.size() + (size_t{1} << 24);
  size_t spent = 0;
  ReferenceTrie trie;
  size_t from = 0;
  for (;;) {
    const size_t first = std::u16string_view(text).find(u"&#", from);
    if (first == std::u16string_view::npos) return;
    spent += text.size() - first;
    WalkResult walk = WalkReferences(text, first, trie);
    if (walk.interacting_at == kNoChange) return;
    spent += text.size() - walk.interacting_at;
    if (spent > budget) return;
    const size_t leftmost = ReplaceEveryOccurrence(text, walk.interacting_at,
                                                   walk.interacting_reference,
                                                   walk.interacting_value);
    // Only a '#' written after a '&' can put a "&#" one place before the leftmost change.
    from = leftmost > 0 ? leftmost - 1 : 0;
  }
}

}  // namespace

void DecodeHtmlEntities(std::u16string& text) {
  if (text.find(u'&') == std::u16string::npos) return;
  for (const NamedEntity& entity : kNamedEntities) {
    ReplaceEveryOccurrence(text, 0, entity.name, entity.replacement);
  }
  DecodeNumericReferences(text);
}

}  // namespace kx
