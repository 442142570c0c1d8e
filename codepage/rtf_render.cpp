/*
 * Turns an RTF body into UTF-16 text in three forms: the original of an encapsulated body, an HTML
 * document, or plain text. Each entry point builds a reader over the input, asks it for the body
 * kind, picks a sink and lets the reader push text, breaks, cells, links and pictures into it. The
 * sinks share one output string with a size limit; once a piece does not fit, ordinary output
 * stops for good. The HTML sink opens head, table, list, paragraph, anchor and span only when
 * content needs them and closes them from the inside out. Its result is taken with Finish, the
 * other sinks' results with Take.
 */
#include "codepage/rtf_render.h"

#include <algorithm>
#include <string>

#include "codepage/codecs.h"

namespace kx {

namespace {

// The common part of the sinks: the output and its limit.
class OutputSink : public RtfSink {
 public:
  // Most renderings take one to two UTF-16 units per input byte: reserving that once saves
  // copying a large result as it grows.
  explicit OutputSink(size_t input_size)
      : limit_(input_size * kRtfRenderOutputFactor + kRtfRenderOutputSlack) {
    out_.reserve(std::min(limit_, 2 * input_size + 256));
  }

  // Moves the output away, so it is called once, after the reader has run.
  std::u16string Take() { return std::move(out_); }

 protected:
  // A piece that does not fit is dropped whole and sets full_. From then on even a shorter piece
  // is refused, so the output is cut at one point and has no gaps in the middle.
  void Put(std::u16string_view text) {
    if (full_) return;
    if (out_.size() + text.size() > limit_) {
      full_ = true;
      return;
    }
    out_.append(text);
  }
  void Put(char16_t c) { Put(std::u16string_view(&c, 1)); }
  // The text must be ASCII: each char is widened to one UTF-16 unit with no decoding.
  void PutAscii(std::string_view text) {
    if (full_) return;
    if (out_.size() + text.size() > limit_) {
      full_ = true;
      return;
    }
    out_.append(text.begin(), text.end());
  }
  // Closing markup may pass the limit: it is short and keeps the result well formed.
  void PutClosing(std::string_view text) { out_.append(text.begin(), text.end()); }

  // Also read back by the plain text sink, which removes a trailing tab and compares a link's text
  // with its target.
  std::u16string out_;
  size_t limit_;
};

// The original of an encapsulated body.
class OriginalSink : public OutputSink {
 public:
  using OutputSink::OutputSink;
  // The format is ignored: for an encapsulated HTML body the tags arrive as text like the rest.
  void Text(std::u16string_view text, const RtfCharFormat&, const RtfParagraphFormat&) override {
    Put(text);
  }
  void ParagraphEnd(const RtfParagraphFormat&) override { Put(u"\r\n"); }
  void LineBreak(const RtfParagraphFormat&) override { Put(u"\r\n"); }
  void CellEnd(const RtfParagraphFormat&) override {}
  void RowEnd() override {}
  void ListMarker(std::u16string_view) override {}
  void LinkStart(std::u16string_view) override {}
  void LinkEnd() override {}
  void Picture(RtfPictureKind, std::string_view, const RtfParagraphFormat&) override {}
};

// Returns a view into the argument, so it lives no longer than that. Spaces, tabs and no-break
// spaces go, line ends stay; a text of blanks alone gives an empty view.
std::u16string_view TrimBlanks(std::u16string_view text) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == 0x00A0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Writes lines as they come. A list marker is held back until something starts the line, and a
// table row is kept on one line by turning the breaks inside its cells into blanks.
class PlainTextSink : public OutputSink {
 public:
  using OutputSink::OutputSink;
  void Text(std::u16string_view text, const RtfCharFormat&,
            const RtfParagraphFormat& paragraph) override {
    StartLine(paragraph);
    Put(text);
  }
  void ParagraphEnd(const RtfParagraphFormat& paragraph) override {
    // Also called when the paragraph had no text, so that an empty list item still shows its
    // marker and does not pass it on to the next paragraph.
    StartLine(paragraph);
    // Paragraphs inside a table cell stay on the row's line.
    if (paragraph.in_table) {
      Put(u' ');
    } else {
      Put(u"\r\n");
    }
    line_started_ = false;
  }
  void LineBreak(const RtfParagraphFormat& paragraph) override {
    StartLine(paragraph);
    // line_started_ stays set, because the text after the break belongs to the same paragraph.
    Put(paragraph.in_table ? u" " : u"\r\n");
  }
  // Each cell ends in a tab, and RowEnd takes the last one back: cells "a" and "b" give "a", tab,
  // "b", tab, and the finished row is "a", tab, "b", CR LF.
  void CellEnd(const RtfParagraphFormat&) override {
    in_row_ = true;
    Put(u'\t');
  }
  void RowEnd() override {
    // The tab after the last cell is not wanted.
    if (in_row_ && !out_.empty() && out_.back() == u'\t') out_.pop_back();
    // A row end with no cell before it writes nothing.
    if (in_row_) Put(u"\r\n");
    in_row_ = false;
    line_started_ = false;
  }
  void ListMarker(std::u16string_view marker) override { marker_.assign(TrimBlanks(marker)); }
  // A link keeps its target after its text, in angle brackets, as mail programs write it
  // in plain bodies; a text that is the target already is not repeated.
  void LinkStart(std::u16string_view target) override {
    link_target_.assign(target);
    // An offset and not a pointer, because out_ may move as it grows.
    link_start_ = out_.size();
  }
  void LinkEnd() override {
    if (link_target_.empty()) return;
    // RowEnd can shorten out_ by a tab after the offset was noted, and substr throws for a start
    // past the end.
    if (link_start_ <= out_.size()) {
      const std::u16string_view text = TrimBlanks(std::u16string_view(out_).substr(link_start_));
      // The view points into out_, so this comparison has to come before the first Put, which may
      // reallocate the string. A link that showed no text gets no target either.
      if (text != link_target_ && !text.empty()) {
        Put(u" <");
        Put(link_target_);
        Put(u'>');
      }
    }
    // An empty target means no link is open, so a second LinkEnd does nothing.
    link_target_.clear();
  }
  void Picture(RtfPictureKind, std::string_view, const RtfParagraphFormat&) override {}

 private:
  // Does its work once per paragraph: marker "1." and text "Milk" give "1.", a tab and "Milk".
  // Clearing the marker keeps it from showing up again on the next paragraph.
  void StartLine(const RtfParagraphFormat&) {
    if (line_started_) return;
    line_started_ = true;
    if (!marker_.empty()) {
      Put(marker_);
      Put(u'\t');
      marker_.clear();
    }
  }

  bool line_started_ = false;
  bool in_row_ = false;
  std::u16string marker_;
  std::u16string link_target_;
  size_t link_start_ = 0;
};

// Only the text is folded, and only A to Z, so the prefix must be given in lower case.
bool StartsWithNoCase(std::u16string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != static_cast<unsigned char>(prefix[i])) return false;
  }
  return true;
}

// Link targets that lead nowhere but a web page or a new mail.
bool IsSafeLinkTarget(std::u16string_view target) {
  // Just the start of the target is compared, with no trimming: a target with a blank in front
  // matches none of the three.
  return StartsWithNoCase(target, "http://") || StartsWithNoCase(target, "https://") ||
         StartsWithNoCase(target, "mailto:");
}

// One UTF-16 unit that is no ASCII letter or digit. An empty marker gives false here;
// OpenParagraph treats that case as a bullet itself.
bool IsBulletMarker(std::u16string_view marker) {
  if (marker.size() != 1) return false;
  const char16_t c = marker[0];
  return !((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'));
}

// The number a marker such as "3." or "12)" starts with; 0 when it starts with none.
int LeadingNumber(std::u16string_view marker) {
  int number = 0;
  size_t i = 0;
  // At most six digits are read, which keeps the sum far inside an int: "1234567" gives 123456.
  while (i < marker.size() && i < 6 && marker[i] >= u'0' && marker[i] <= u'9') {
    number = number * 10 + (marker[i] - u'0');
    ++i;
  }
  // A marker "0." gives 1, because 0 is the answer for "no number"; "a)" gives 0.
  return i == 0 ? 0 : std::max(number, 1);
}

// Keeps the nesting table, row, cell, list, paragraph, anchor, span. The open flags say which
// levels exist; the Ensure methods add missing outer levels, and the Close methods first close
// what lies inside.
class HtmlSink : public OutputSink {
 public:
  // The reader is held by reference and asked for fonts and colours while it runs, so it must
  // outlive the sink.
  HtmlSink(size_t input_size, const RtfReader& reader) : OutputSink(input_size), reader_(reader) {}

  void Text(std::u16string_view text, const RtfCharFormat& format,
            const RtfParagraphFormat& paragraph) override {
    // Must come before EnsureBlock, which may write the head and with it the body's font and size.
    LearnBase(format, paragraph);
    EnsureBlock(paragraph);
    // The anchor waits for the first text, so a link without text leaves no empty element. When a
    // paragraph end closes the anchor in mid-link, the target is still set and the next text opens
    // it again. An open span is closed first, since it would otherwise overlap the anchor.
    if (!link_target_.empty() && !anchor_open_) {
      CloseSpan();
      PutAscii("<a href=\"");
      PutEscaped(link_target_);
      PutAscii("\">");
      anchor_open_ = true;
    }
    const RtfCharFormat wanted = Effective(format);
    // An open span is kept while the format stays the same; with no span open, text in the base
    // format needs none. Plain, bold, plain thus gives one span around the bold part.
    if (span_open_ ? !(span_format_ == wanted) : !(wanted == Base())) {
      CloseSpan();
      if (!(wanted == Base())) OpenSpan(wanted);
    }
    PutEscaped(text);
    paragraph_empty_ = false;
  }

  void ParagraphEnd(const RtfParagraphFormat& paragraph) override {
    // Opens a paragraph even when no text came, so that blank lines of the body are kept.
    EnsureBlock(paragraph);
    CloseParagraph();
  }

  void LineBreak(const RtfParagraphFormat& paragraph) override {
    EnsureBlock(paragraph);
    PutAscii("<br>");
    paragraph_empty_ = false;
  }

  void CellEnd(const RtfParagraphFormat& paragraph) override {
    RtfParagraphFormat in_cell = paragraph;
    // The cell end itself proves there is a table. Without the forced flag, a paragraph not marked
    // as in a table would make EnsureTable close the table instead of opening the cell.
    in_cell.in_table = true;
    EnsureTable(in_cell);
    CloseParagraph();
    CloseList();
    PutAscii("</td>");
    cell_open_ = false;
  }

  void RowEnd() override {
    // The table stays open after the row, so the next row joins it; the first paragraph outside a
    // table closes it.
    if (!table_open_) return;
    EnsureHead();
    CloseParagraph();
    CloseList();
    if (cell_open_) PutAscii("</td>");
    cell_open_ = false;
    if (row_open_) PutAscii("</tr>\n");
    row_open_ = false;
  }

  void ListMarker(std::u16string_view marker) override {
    marker_.assign(TrimBlanks(marker));
    // Kept apart from marker_, because an empty marker still makes the paragraph a list item.
    has_marker_ = true;
  }

  void LinkStart(std::u16string_view target) override {
    CloseAnchor();
    link_target_.clear();
    // A refused target leaves link_target_ empty, and the link's text is then written without an
    // anchor.
    if (IsSafeLinkTarget(target)) link_target_.assign(target);
  }

  void LinkEnd() override {
    CloseAnchor();
    link_target_.clear();
  }

  void Picture(RtfPictureKind kind, std::string_view data,
               const RtfParagraphFormat& paragraph) override {
    EnsureBlock(paragraph);
    CloseSpan();
    // The declared kind and the leading bytes must agree; otherwise the picture becomes a
    // bracketed note naming its kind.
    const bool png = kind == RtfPictureKind::kPng && data.starts_with("\x89PNG");
    const bool jpeg = kind == RtfPictureKind::kJpeg && data.starts_with("\xFF\xD8");
    if (png || jpeg) {
      // Base64 takes 4 characters for 3 bytes: check the limit before encoding.
      if (out_.size() + data.size() / 3 * 4 + 64 > limit_) {
        // The picture is left out whole, and the text after it is dropped as well.
        full_ = true;
        return;
      }
      PutAscii(png ? "<img alt=\"\" src=\"data:image/png;base64,"
                   : "<img alt=\"\" src=\"data:image/jpeg;base64,");
      std::string encoded = EncodeBase64(data);
      // Line breaks are removed so that the attribute value is one unbroken run.
      std::erase_if(encoded, [](char c) { return c == '\r' || c == '\n'; });
      PutAscii(encoded);
      PutAscii("\">");
    } else {
      PutAscii("<span class=\"rtf-picture\">[");
      PutAscii(RtfPictureKindName(kind));
      PutAscii(" picture]</span>");
    }
    paragraph_empty_ = false;
  }

  // The whole document, its open elements closed.
  std::u16string Finish() {
    // Needed for a body without any content, which still gives a complete, empty document.
    EnsureHead();
    // Closing markup may pass the limit: it is short and keeps the result well formed.
    limit_ = SIZE_MAX;
    // Without this reset, PutAscii would drop the final tags of a rendering that was cut off.
    full_ = false;
    // CloseTable closes the paragraph and list inside it, so the two calls after it then find
    // nothing open.
    if (table_open_) CloseTable();
    CloseParagraph();
    CloseList();
    PutAscii("</body></html>\n");
    return std::move(out_);
  }

 private:
  enum class ListKind : uint8_t { kNone, kBullets, kNumbers };

  // The font and size the document's text is mostly in goes to the body element, so that
  // only departures from it need a span. The first text tells it, as it usually does.
  const RtfCharFormat& Base() {
    // Filled on first use and not in the constructor, because the default font comes from the
    // reader. 24 half-points are 12 points.
    if (!base_known_) {
      base_.font = reader_.DefaultFont();
      base_.half_points = 24;
      base_known_ = true;
    }
    return base_;
  }

  // A first line that is bold or centred is a heading more likely than running text: its
  // size is not taken.
  void LearnBase(const RtfCharFormat& format, const RtfParagraphFormat& paragraph) {
    // The base is fixed once the head is out: spans are written as departures from the style in
    // the body element, so a later change would make them wrong. If a picture or an empty
    // paragraph comes first, the defaults stay.
    if (base_learned_ || head_written_) return;
    base_learned_ = true;
    // Fills in the defaults first; a later first call of Base would otherwise overwrite what is
    // learned here.
    Base();
    if (format.font >= 0) base_.font = format.font;
    const bool heading = format.bold || paragraph.alignment == RtfAlignment::kCenter ||
                         paragraph.alignment == RtfAlignment::kRight;
    if (format.half_points > 0 && !heading) base_.half_points = format.half_points;
  }

  // Brings formats that look the same to equal values, so that Text does not open a span for a
  // difference nobody sees: size 0 becomes 24, a negative font the base font, and a colour that
  // resolves to none becomes 0.
  RtfCharFormat Effective(RtfCharFormat format) {
    if (format.half_points == 0) format.half_points = 24;
    if (format.font < 0) format.font = Base().font;
    if (!Color(format.color)) format.color = 0;
    if (!Color(format.highlight)) format.highlight = 0;
    return format;
  }

  // Null means "write no colour": for index 0 or below, an index past the table, or an entry
  // marked automatic.
  const RtfColor* Color(int32_t index) const {
    const auto& colors = reader_.Colors();
    if (index <= 0 || static_cast<size_t>(index) >= colors.size()) return nullptr;
    const RtfColor& color = colors[static_cast<size_t>(index)];
    return color.automatic ? nullptr : &color;
  }

  // Two hex digits per channel: red 255, green 128, blue 0 give #ff8000.
  static void AppendColor(std::u16string& out, const RtfColor& color) {
    static const char kHex[] = "0123456789abcdef";
    out += u'#';
    for (uint8_t v : {color.red, color.green, color.blue}) {
      out += static_cast<char16_t>(kHex[v >> 4]);
      out += static_cast<char16_t>(kHex[v & 15]);
    }
  }

  // font-family and font-size of a format; the name keeps only characters that cannot
  // leave the CSS string.
  std::u16string FontStyle(const RtfCharFormat& format) {
    // The result goes into a double-quoted style attribute without escaping, so the name filter
    // has to keep out double quotes and ampersands too; the name itself therefore stands in single
    // quotes. Characters from 0x80 up pass unchanged.
    std::u16string style;
    if (const RtfFont* font = reader_.FindFont(format.font)) {
      std::u16string name;
      for (char16_t c : font->name) {
        if (c < 0x20 || c == 0x7F) continue;
        if (c < 0x80 &&
            !((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
              c == u' ' || c == u'-' || c == u'_' || c == u'.')) {
          continue;
        }
        name += c;
      }
      if (!name.empty() || font->generic_family != nullptr) {
        style += u"font-family:";
        if (!name.empty()) {
          style += u'\'';
          style += name;
          style += u'\'';
        }
        if (font->generic_family != nullptr) {
          if (!name.empty()) style += u',';
          const std::string_view generic = font->generic_family;
          style.append(generic.begin(), generic.end());
        }
        style += u';';
      }
    }
    // Keeps the size between 1 and 1638 points. An odd count gives a half: 21 half-points become
    // "10.5pt".
    const int32_t half_points = std::clamp(format.half_points, 2, 3276);
    const std::string size = std::to_string(half_points / 2) + (half_points % 2 ? ".5" : "");
    style += u"font-size:";
    style.append(size.begin(), size.end());
    style += u"pt";
    return style;
  }

  void OpenSpan(const RtfCharFormat& format) {
    std::u16string style;
    const RtfCharFormat& base = Base();
    if (format.bold) style += u"font-weight:bold;";
    if (format.italic) style += u"font-style:italic;";
    // Underline and strike share one property, because a second text-decoration would replace the
    // first.
    if (format.underline || format.strike) {
      style += u"text-decoration:";
      if (format.underline) style += u"underline";
      if (format.underline && format.strike) style += u' ';
      if (format.strike) style += u"line-through";
      style += u';';
    }
    // Font and size are written together even when only one of them differs from the base.
    if (format.font != base.font || format.half_points != base.half_points) {
      style += FontStyle(format);
      style += u';';
    }
    if (const RtfColor* color = Color(format.color)) {
      style += u"color:";
      AppendColor(style, *color);
      style += u';';
    }
    if (const RtfColor* color = Color(format.highlight)) {
      style += u"background-color:";
      AppendColor(style, *color);
      style += u';';
    }
    if (!style.empty() && style.back() == u';') style.pop_back();
    PutAscii("<span style=\"");
    Put(style);
    PutAscii("\">");
    span_open_ = true;
    // Remembered so that Text can tell whether the next run may continue in this span.
    span_format_ = format;
  }

  void CloseSpan() {
    if (!span_open_) return;
    PutClosing("</span>");
    span_open_ = false;
  }

  // Leaves link_target_ alone, which lets Text continue the link in the next paragraph.
  void CloseAnchor() {
    CloseSpan();
    if (!anchor_open_) return;
    PutClosing("</a>");
    anchor_open_ = false;
  }

  // Serves text and attribute values alike, hence both kinds of quotes. Stretches without special
  // characters are copied in one piece: for "a<b" the loop writes "a" and the entity, and the last
  // Put writes "b".
  void PutEscaped(std::u16string_view text) {
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      const char* entity = nullptr;
      switch (c) {
        case u'&':
          entity = "&amp;";
          break;
        case u'<':
          entity = "&lt;";
          break;
        case u'>':
          entity = "&gt;";
          break;
        case u'"':
          entity = "&quot;";
          break;
        case u'\'':
          entity = "&#39;";
          break;
        case 0:
          entity = "";
          break;
        default:
          // Continues the for loop, so an ordinary character only lengthens the pending stretch.
          continue;
      }
      Put(text.substr(start, i - start));
      PutAscii(entity);
      start = i + 1;
    }
    Put(text.substr(start));
  }

  // Brings the table state in line with the paragraph: inside a table it opens whichever of table,
  // row and cell is missing, outside it closes an open table.
  void EnsureTable(const RtfParagraphFormat& paragraph) {
    EnsureHead();
    if (paragraph.in_table) {
      if (!table_open_) {
        // A table cannot stand inside a paragraph or between list items, so both end first.
        CloseParagraph();
        CloseList();
        PutAscii("<table>\n");
        table_open_ = true;
      }
      if (!row_open_) {
        PutAscii("<tr>");
        row_open_ = true;
      }
      if (!cell_open_) {
        PutAscii("<td>");
        cell_open_ = true;
      }
    } else if (table_open_) {
      CloseTable();
    }
  }

  // The document head, with the body's font, goes out before the first content: by then
  // the font table has been read and the first text has told the usual font.
  void EnsureHead() {
    if (head_written_) return;
    head_written_ = true;
    PutAscii(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><style>"
        "p,li{margin:0;white-space:pre-wrap}"
        "table{border-collapse:collapse}"
        "td{border:1px solid #a0a0a0;padding:2px 6px;vertical-align:top}"
        "</style></head><body style=\"");
    Put(FontStyle(Base()));
    PutAscii("\">\n");
  }

  void EnsureBlock(const RtfParagraphFormat& paragraph) {
    // Comes before the test of paragraph_open_, because entering or leaving a table closes the
    // current paragraph.
    EnsureTable(paragraph);
    if (!paragraph_open_) OpenParagraph(paragraph);
  }

  // The pending marker chooses the element: "3." gives a numbered item with value 3, a single sign
  // or an empty marker gives a bullet, and "a)" gives a plain paragraph that starts with the
  // marker.
  void OpenParagraph(const RtfParagraphFormat& paragraph) {
    ListKind kind = ListKind::kNone;
    int number = 0;
    if (has_marker_) {
      number = LeadingNumber(marker_);
      if (number > 0) {
        kind = ListKind::kNumbers;
      } else if (IsBulletMarker(marker_) || marker_.empty()) {
        kind = ListKind::kBullets;
      }
    }
    // Neighbouring items of one kind share a list; a change of kind, or a paragraph without a
    // marker, ends it.
    if (kind != list_) {
      CloseList();
      if (kind != ListKind::kNone) PutAscii(kind == ListKind::kBullets ? "<ul>" : "<ol>");
      list_ = kind;
    }
    PutAscii(kind == ListKind::kNone ? "<p" : "<li");
    // The explicit value keeps the number the RTF shows, even where a paragraph in between has
    // split the list.
    if (kind == ListKind::kNumbers) PutAscii(" value=\"" + std::to_string(number) + "\"");
    switch (paragraph.alignment) {
      case RtfAlignment::kCenter:
        PutAscii(" style=\"text-align:center\"");
        break;
      case RtfAlignment::kRight:
        PutAscii(" style=\"text-align:right\"");
        break;
      case RtfAlignment::kJustify:
        PutAscii(" style=\"text-align:justify\"");
        break;
      default:
        break;
    }
    PutAscii(">");
    paragraph_open_ = true;
    paragraph_empty_ = true;
    in_list_item_ = kind != ListKind::kNone;
    // A marker that is neither bullet nor number ("a)", "iv.") is shown as written.
    if (has_marker_ && kind == ListKind::kNone && !marker_.empty()) {
      PutEscaped(marker_);
      Put(u' ');
      paragraph_empty_ = false;
    }
    // The marker is used up here; otherwise the following paragraph would become an item as well.
    has_marker_ = false;
    marker_.clear();
  }

  void CloseParagraph() {
    if (!paragraph_open_) return;
    CloseAnchor();
    // An empty paragraph would collapse to no height, so it gets a break.
    if (paragraph_empty_) PutClosing("<br>");
    PutClosing(in_list_item_ ? "</li>\n" : "</p>\n");
    paragraph_open_ = false;
  }

  void CloseList() {
    if (list_ == ListKind::kNone) return;
    PutClosing(list_ == ListKind::kBullets ? "</ul>\n" : "</ol>\n");
    list_ = ListKind::kNone;
  }

  // Works from the inside out and skips levels that are not open, so it can be called between rows
  // as well as within a cell.
  void CloseTable() {
    CloseParagraph();
    CloseList();
    if (cell_open_) PutClosing("</td>");
    if (row_open_) PutClosing("</tr>\n");
    PutClosing("</table>\n");
    table_open_ = row_open_ = cell_open_ = false;
  }

  const RtfReader& reader_;
  RtfCharFormat base_;
  // Says that base_ holds at least the defaults; base_learned_ says that the first text has been
  // looked at.
  bool base_known_ = false;
  bool base_learned_ = false;
  bool head_written_ = false;

  bool paragraph_open_ = false;
  bool paragraph_empty_ = false;
  bool in_list_item_ = false;
  bool span_open_ = false;
  // Meaningful only while span_open_ is set.
  RtfCharFormat span_format_;
  bool anchor_open_ = false;
  // Set from LinkStart to LinkEnd; empty when there is no link or its target was refused.
  std::u16string link_target_;
  bool table_open_ = false, row_open_ = false, cell_open_ = false;
  ListKind list_ = ListKind::kNone;
  bool has_marker_ = false;
  std::u16string marker_;
};

std::u16string EscapedTextDocument(std::u16string_view text) {
  std::u16string out =
      u"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>"
      u"<div style=\"white-space:pre-wrap\">";
  // Leaves room for entities: 800 characters reserve 100 more, plus 64.
  out.reserve(out.size() + text.size() + text.size() / 8 + 64);
  for (char16_t c : text) {
    switch (c) {
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'"':
        out += u"&quot;";
        break;
      // The LF of each CR LF already breaks the line under pre-wrap, so the CR is left out.
      case u'\r':
        break;
      case 0:
        break;
      default:
        out += c;
    }
  }
  out += u"</div></body></html>\n";
  return out;
}

}  // namespace

std::u16string DeEncapsulateRtf(std::string_view rtf) {
  RtfReader reader(rtf, true);
  // Native RTF has no original to give back, and the empty result tells the caller so.
  if (reader.BodyKind() == RtfBodyKind::kNative) return {};
  OriginalSink sink(rtf.size());
  reader.Run(sink);
  return sink.Take();
}

std::u16string RenderRtfAsHtml(std::string_view rtf) {
  RtfReader reader(rtf, true);
  switch (reader.BodyKind()) {
    case RtfBodyKind::kEncapsulatedHtml: {
      OriginalSink sink(rtf.size());
      reader.Run(sink);
      return sink.Take();
    }
    case RtfBodyKind::kEncapsulatedText: {
      OriginalSink sink(rtf.size());
      reader.Run(sink);
      // The original is plain text, so its markup characters must be escaped before it can stand
      // in a document; an HTML original is returned unchanged.
      return EscapedTextDocument(sink.Take());
    }
    case RtfBodyKind::kNative:
      break;
  }
  // Declared after the reader, which the sink refers to until Finish has returned.
  HtmlSink sink(rtf.size(), reader);
  reader.Run(sink);
  return sink.Finish();
}

std::u16string RenderRtfAsText(std::string_view rtf) {
  RtfReader reader(rtf, false);
  // Starts over with a reader of its own. An encapsulated HTML body does not go this way: it is
  // rendered from the text its RTF shows.
  if (reader.BodyKind() == RtfBodyKind::kEncapsulatedText) return DeEncapsulateRtf(rtf);
  PlainTextSink sink(rtf.size());
  reader.Run(sink);
  return sink.Take();
}

}  // namespace kx
