/*
 * Turns RTF text into calls on a sink: runs of text with their formats, breaks, list markers,
 * links and pictures. Run pulls tokens from the tokenizer and keeps a stack of group states, where
 * a group starts as a copy of its parent and its changes vanish when it closes. Raw bytes pile up
 * in bytes_ and are decoded in one go when some other kind of token arrives, so that characters
 * split over several tokens stay whole and get the format that was in force when they were read.
 * Control words are looked up in one table and either redirect the group's text, change its format
 * or produce output. What a finished group owes the sink, such as a picture or a link end, is
 * noted in its ends flags and paid by CloseGroup.
 */
#include "codepage/rtf_reader.h"

#include <algorithm>
#include <unordered_map>

#include "codepage/rtf_tokenizer.h"
#include "platform/ansi.h"

namespace kx {

namespace {

// What a control word does. Words not listed are passed over.
enum class Word : uint8_t {
  kFromHtml,
  kFromText,
  kAnsi,
  kMac,
  kPc,
  kPca,
  kAnsiCodePage,
  kDefaultFont,
  // Destinations.
  kFontTable,
  kColorTable,
  kSkipDestination,
  kFieldInstruction,
  kFieldResult,
  kPicture,
  kListText,
  kHtmlTag,
  kBodyWrapper,  // \shppict: holds a \pict to show
  // Font table entries.
  kFontCharset,
  kFontCodePage,
  kFontFamily,
  // Colour table entries.
  kRed,
  kGreen,
  kBlue,
  // Character format.
  kPlain,
  kBold,
  kItalic,
  kUnderline,
  kUnderlineNone,
  kStrike,
  kFont,
  kFontSize,
  kColor,
  kHighlight,
  kHidden,
  // Paragraph format.
  kParagraphDefault,
  kAlignLeft,
  kAlignCenter,
  kAlignRight,
  kAlignJustify,
  kInTable,
  // Breaks.
  kPar,
  kLine,
  kTab,
  kCell,
  kRow,
  // Unicode.
  kUnicode,
  kUnicodeSkip,
  // Encapsulation.
  kHtmlRtf,
  // Pictures.
  kPng,
  kJpeg,
  kEmf,
  kWmf,
  kMacPict,
  kBitmap,
  // A character of its own.
  kCharacter,
};

struct WordInfo {
  Word word;
  char16_t character = 0;  // for kCharacter
};

// The table is built once, on the first call, and then shared. Its keys are views of string
// literals, which live as long as the program; a key made from a temporary string would dangle.
const std::unordered_map<std::string_view, WordInfo>& Words() {
  static const std::unordered_map<std::string_view, WordInfo> words = [] {
    std::unordered_map<std::string_view, WordInfo> w;
    w["fromhtml"] = {Word::kFromHtml};
    w["fromtext"] = {Word::kFromText};
    w["ansi"] = {Word::kAnsi};
    w["mac"] = {Word::kMac};
    w["pc"] = {Word::kPc};
    w["pca"] = {Word::kPca};
    w["ansicpg"] = {Word::kAnsiCodePage};
    w["deff"] = {Word::kDefaultFont};
    w["fonttbl"] = {Word::kFontTable};
    w["colortbl"] = {Word::kColorTable};
    // Groups opened by these words show nothing. They are listed even though most are written with
    // "\*", because a word found here is skipped with or without the star, whereas an unlisted
    // word hides its group only when the star precedes it.
    for (const char* name : {"stylesheet",
                             "info",
                             "listtable",
                             "listoverridetable",
                             "revtbl",
                             "rsidtbl",
                             "generator",
                             "xmlnstbl",
                             "latentstyles",
                             "themedata",
                             "colorschememapping",
                             "datastore",
                             "mmathPr",
                             "pgdsctbl",
                             "header",
                             "headerl",
                             "headerr",
                             "headerf",
                             "footer",
                             "footerl",
                             "footerr",
                             "footerf",
                             "footnote",
                             "annotation",
                             "atnid",
                             "atnauthor",
                             "pn",
                             "pnseclvl",
                             "nonshppict",
                             "shpinst",
                             "filetbl",
                             "objdata",
                             "template",
                             "userprops",
                             "docvar",
                             "bkmkstart",
                             "bkmkend",
                             "xe",
                             "tc",
                             "txe",
                             "falt",
                             "panose",
                             "fontemb",
                             "fontfile",
                             "blipuid",
                             "picprop",
                             "ftnsep",
                             "ftnsepc",
                             "ftncn",
                             "aftnsep",
                             "aftnsepc",
                             "aftncn",
                             "title",
                             "subject",
                             "author",
                             "operator",
                             "keywords",
                             "comment",
                             "doccomm",
                             "company",
                             "category",
                             "manager",
                             "hlinkbase",
                             "objclass",
                             "objname",
                             "wgrffmtfilter",
                             "listpicture",
                             "mhtmltag",
                             "passwordhash",
                             "protusertbl",
                             "pgptbl",
                             "ud",
                             "upr"}) {
      w[name] = {Word::kSkipDestination};
    }
    w["fldinst"] = {Word::kFieldInstruction};
    w["fldrslt"] = {Word::kFieldResult};
    w["pict"] = {Word::kPicture};
    w["listtext"] = {Word::kListText};
    w["pntext"] = {Word::kListText};
    w["htmltag"] = {Word::kHtmlTag};
    w["shppict"] = {Word::kBodyWrapper};
    w["fcharset"] = {Word::kFontCharset};
    w["cpg"] = {Word::kFontCodePage};
    for (const char* name : {"froman", "fswiss", "fmodern", "fscript", "fdecor"}) {
      w[name] = {Word::kFontFamily};
    }
    w["red"] = {Word::kRed};
    w["green"] = {Word::kGreen};
    w["blue"] = {Word::kBlue};
    w["plain"] = {Word::kPlain};
    w["b"] = {Word::kBold};
    w["i"] = {Word::kItalic};
    for (const char* name : {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave",
                             "ulldash", "ulth", "ulthd", "ulthdash", "ulthdashd", "ulthdashdd",
                             "ulthldash", "ululdbwave", "ulw", "ulwave"}) {
      w[name] = {Word::kUnderline};
    }
    w["ulnone"] = {Word::kUnderlineNone};
    w["strike"] = {Word::kStrike};
    w["striked"] = {Word::kStrike};
    w["f"] = {Word::kFont};
    w["fs"] = {Word::kFontSize};
    w["cf"] = {Word::kColor};
    w["highlight"] = {Word::kHighlight};
    w["cb"] = {Word::kHighlight};
    w["chcbpat"] = {Word::kHighlight};
    w["v"] = {Word::kHidden};
    w["pard"] = {Word::kParagraphDefault};
    w["ql"] = {Word::kAlignLeft};
    w["qc"] = {Word::kAlignCenter};
    w["qr"] = {Word::kAlignRight};
    w["qj"] = {Word::kAlignJustify};
    w["qd"] = {Word::kAlignJustify};
    w["intbl"] = {Word::kInTable};
    w["par"] = {Word::kPar};
    // Section and page breaks have no event of their own in the sink, so both end the paragraph.
    // In the same way the cells and rows of nested tables below are reported like those of the
    // outer table.
    w["sect"] = {Word::kPar};
    w["page"] = {Word::kPar};
    w["line"] = {Word::kLine};
    w["tab"] = {Word::kTab};
    w["cell"] = {Word::kCell};
    w["nestcell"] = {Word::kCell};
    w["row"] = {Word::kRow};
    w["nestrow"] = {Word::kRow};
    w["u"] = {Word::kUnicode};
    w["uc"] = {Word::kUnicodeSkip};
    w["htmlrtf"] = {Word::kHtmlRtf};
    w["pngblip"] = {Word::kPng};
    w["jpegblip"] = {Word::kJpeg};
    w["emfblip"] = {Word::kEmf};
    w["wmetafile"] = {Word::kWmf};
    w["macpict"] = {Word::kMacPict};
    w["dibitmap"] = {Word::kBitmap};
    w["wbitmap"] = {Word::kBitmap};
    const std::pair<const char*, char16_t> characters[] = {
        {"lquote", 0x2018},  {"rquote", 0x2019},  {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
        {"bullet", 0x2022},  {"endash", 0x2013},  {"emdash", 0x2014},    {"enspace", 0x2002},
        {"emspace", 0x2003}, {"qmspace", 0x2005}, {"zwj", 0x200D},       {"zwnj", 0x200C},
        {"ltrmark", 0x200E}, {"rtlmark", 0x200F}, {"zwbo", 0x200B},      {"zwnbo", 0xFEFF}};
    // These are UTF-16 values and go to Deliver directly, so the code page in force plays no part
    // in them.
    for (const auto& [name, character] : characters) w[name] = {Word::kCharacter, character};
    return w;
  }();
  return words;
}

// The Windows code page of an RTF \fcharset.
uint16_t CodePageOfCharset(int32_t charset) {
  // For example, 204 gives 1251 and 128 gives 932. A result of 0 is no code page but a mark that
  // the font has none of its own; EffectiveCodePage then falls back to the document's page.
  switch (charset) {
    case 77:
      return 10000;
    case 78:
      return 10001;
    case 79:
      return 10003;
    case 80:
      return 10008;
    case 81:
      return 10002;
    case 83:
      return 10005;
    case 84:
      return 10004;
    case 85:
      return 10006;
    case 86:
      return 10081;
    case 87:
      return 10021;
    case 88:
      return 10029;
    case 89:
      return 10007;
    case 128:
      return 932;
    case 129:
      return 949;
    case 130:
      return 1361;
    case 134:
      return 936;
    case 136:
      return 950;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 163:
      return 1258;
    case 177:
      return 1255;
    case 178:
      return 1256;
    case 186:
      return 1257;
    case 204:
      return 1251;
    case 222:
      return 874;
    case 238:
      return 1250;
    case 254:
      return 437;
    case 255:
      return 850;
    default:
      return 0;  // ANSI, default, symbol and the rest: the document's code page
  }
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that IsHexDigit has accepted. The digits sort below the letters, and setting
// bit 0x20 turns a capital into its small letter: 'B' (0x42) becomes 'b' (0x62), which gives 11.
int HexValue(char c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

}  // namespace

const char* RtfPictureKindName(RtfPictureKind kind) {
  switch (kind) {
    case RtfPictureKind::kPng:
      return "PNG";
    case RtfPictureKind::kJpeg:
      return "JPEG";
    case RtfPictureKind::kEmf:
      return "EMF";
    case RtfPictureKind::kWmf:
      return "WMF";
    case RtfPictureKind::kMacPict:
      return "PICT";
    case RtfPictureKind::kBitmap:
      return "bitmap";
    default:
      return "unknown";
  }
}

// Depth 1 is the inside of the outermost group, the one level where a word or a text decides. In
// "{\rtf1\ansi{\fonttbl{\f0 Arial;}}\fromhtml1 ..." the font name sits at depth 3 and is ignored,
// and \fromhtml1 at depth 1 settles the answer. The scan ends at the first deciding token, so an
// ordinary body costs little more than its header.
RtfBodyKind RtfBodyKindOf(std::string_view rtf) {
  // The encapsulation words belong to the header: the outermost group before its first
  // text. Nested groups (font table, ...) are stepped over.
  RtfTokenizer tokens(rtf);
  size_t depth = 0;
  for (;;) {
    const RtfToken token = tokens.Next();
    switch (token.kind) {
      case RtfTokenKind::kEnd:
        return RtfBodyKind::kNative;
      case RtfTokenKind::kGroupOpen:
        ++depth;
        break;
      case RtfTokenKind::kGroupClose:
        if (depth <= 1) return RtfBodyKind::kNative;
        --depth;
        break;
      case RtfTokenKind::kText:
      case RtfTokenKind::kHexByte:
        if (depth == 1) return RtfBodyKind::kNative;
        break;
      case RtfTokenKind::kControlWord:
        if (depth != 1) break;
        // "\fromhtml0" switches the mark off and so does not count; the scan goes on after it.
        if (token.word == "fromhtml" && (!token.has_parameter || token.parameter != 0)) {
          return RtfBodyKind::kEncapsulatedHtml;
        }
        if (token.word == "fromtext") return RtfBodyKind::kEncapsulatedText;
        if (token.word == "pard" || token.word == "par" || token.word == "plain") {
          return RtfBodyKind::kNative;
        }
        break;
      default:
        break;
    }
  }
}

RtfReader::RtfReader(std::string_view rtf, bool de_encapsulate)
    : rtf_(rtf), de_encapsulate_(de_encapsulate), kind_(RtfBodyKindOf(rtf)) {
  // Without an encapsulated original there is nothing to de-encapsulate.
  if (kind_ == RtfBodyKind::kNative) de_encapsulate_ = false;
}

// Null means that the number has not been defined, or not yet: \deff and \f may name a font before
// the font table has been read.
const RtfFont* RtfReader::FindFont(int32_t number) const {
  const auto found = fonts_.find(number);
  return found != fonts_.end() ? &found->second : nullptr;
}

// Tells whether output of the current group is held back. \htmlrtf marks the text that exists for
// RTF readers alone, so it is dropped when the original is being given back and shown when the RTF
// itself is being read.
bool RtfReader::Suppressed() const {
  const GroupState& state = stack_.back();
  return state.hidden || (de_encapsulate_ && state.htmlrtf);
}

// The page for bytes read now: that of the current font if it has one, otherwise the document's.
uint16_t RtfReader::EffectiveCodePage() const {
  const uint16_t font_page = stack_.back().code_page;
  return font_page != 0 ? font_page : document_code_page_;
}

// Returns the cached table of a code page, building it on first use. The 128 entries of high are
// filled for single-byte pages, so callers must test single_byte before they index it.
const RtfReader::CodePageTable* RtfReader::TableOf(uint16_t code_page) {
  if (const auto found = tables_.find(code_page); found != tables_.end()) return &found->second;
  // Converting the whole upper half at once tells a single-byte code page (128
  // characters come back) from a multi-byte one, with one conversion per code page.
  CodePageTable table{};
  table.code_page = code_page;
  std::string high(128, '\0');
  for (int i = 0; i < 128; ++i) high[i] = static_cast<char>(0x80 + i);
  // In a multi-byte page such as 932 many of these bytes pair up as lead and trail, so fewer than
  // 128 characters come back and the page is left to whole-run conversion.
  const std::u16string wide = CodePageToWide(high, code_page);
  table.single_byte = wide.size() == 128;
  if (table.single_byte) std::copy(wide.begin(), wide.end(), table.high);
  if (wide.empty()) {
    // A code page this system cannot convert: read it as the usual Windows one.
    const std::u16string fallback = CodePageToWide(high, 1252);
    // The fallback is stored under the number that was asked for, so a page that cannot be
    // converted is tried once and later reads as 1252 straight from the cache.
    table.single_byte = fallback.size() == 128;
    if (table.single_byte) std::copy(fallback.begin(), fallback.end(), table.high);
  }
  return &tables_.emplace(code_page, table).first->second;
}

// Appends to out and leaves what it already holds. Single-byte pages are mapped byte by byte
// through the table; for the others a pure ASCII run is widened directly, and the system
// conversion is called just for runs that hold a high byte.
void RtfReader::DecodeInto(std::string_view bytes, uint16_t code_page, std::u16string& out) {
  const CodePageTable* table = TableOf(code_page);
  if (table->single_byte) {
    const size_t start = out.size();
    out.resize(start + bytes.size());
    char16_t* dest = out.data() + start;
    for (unsigned char c : bytes) *dest++ = c < 0x80 ? char16_t{c} : table->high[c - 0x80];
    return;
  }
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; })) {
    // Each char here is below 0x80, so widening it cannot produce a negative value that turns into
    // a wrong UTF-16 unit.
    out.append(bytes.begin(), bytes.end());
    return;
  }
  std::u16string wide = CodePageToWide(bytes, code_page);
  // An empty result for a run that is not empty means that the conversion failed; reading it as
  // 1252 keeps some text instead of losing the run.
  if (wide.empty()) wide = CodePageToWide(bytes, 1252);
  out += wide;
}

// Decodes the pending bytes and hands them on with the state of the current group. It therefore
// has to run before that state changes: after a later \b or a closing brace the same bytes would
// get the wrong format or destination.
void RtfReader::FlushBytes(RtfSink& sink) {
  if (bytes_.empty()) return;
  decoded_.clear();
  DecodeInto(bytes_, bytes_code_page_, decoded_);
  bytes_.clear();
  Deliver(decoded_, sink);
}

// Routes decoded text by the destination of the current group. Field instructions are collected
// even while output is suppressed, since they are data for StartFieldResult and not text to show;
// text for the remaining destinations is dropped.
void RtfReader::Deliver(std::u16string_view text, RtfSink& sink) {
  if (text.empty()) return;
  GroupState& state = stack_.back();
  switch (state.destination) {
    case Destination::kBody:
      if (!Suppressed()) sink.Text(text, state.format, state.paragraph);
      break;
    case Destination::kFieldInstruction:
      field_instruction_.append(text);
      break;
    case Destination::kListMarker:
      if (!Suppressed()) marker_.append(text);
      break;
    default:
      break;
  }
}

// Redirects the current group, clears the buffer the new destination collects into and records
// what CloseGroup must do at its end. The flags are added to those already there, so a group that
// changes destination twice still settles both.
void RtfReader::SetDestination(Destination destination) {
  GroupState& state = stack_.back();
  state.destination = destination;
  switch (destination) {
    case Destination::kFontTable:
      state.ends |= kEndsFontTable;
      break;
    case Destination::kFieldInstruction:
      field_instruction_.clear();
      break;
    case Destination::kPicture:
      state.ends |= kEndsPicture;
      picture_.clear();
      picture_kind_ = RtfPictureKind::kUnknown;
      picture_nibble_ = -1;
      break;
    case Destination::kListMarker:
      state.ends |= kEndsMarker;
      marker_.clear();
      break;
    default:
      break;
  }
}

void RtfReader::OpenGroup() {
  skip_ = 0;
  // The entry for the outside of the document takes one place, so kRtfMaxGroupDepth real groups
  // fit. Deeper groups are merely counted, and their content acts on the deepest state that was
  // kept; CloseGroup uses the count to match their closing braces.
  if (stack_.size() > kRtfMaxGroupDepth) {
    ++overflow_depth_;
    return;
  }
  GroupState child = stack_.back();
  // The child inherits destination and format but not the duties. In "{\pict{\*\picprop ...}89..."
  // the inner group would otherwise report the picture at its own closing brace, before the data
  // has been read.
  child.ends = 0;
  stack_.push_back(child);
}

void RtfReader::CloseGroup(RtfSink& sink) {
  skip_ = 0;
  if (overflow_depth_ > 0) {
    --overflow_depth_;
    return;
  }
  if (stack_.size() <= 1) return;
  // Two entries are the outside and the document itself, so this brace closes the document and Run
  // stops; anything behind it is ignored.
  if (stack_.size() == 2) ended_ = true;
  // A copy is needed because the duties are settled after the pop. They are judged by the parent's
  // destination and suppression, and the parent is at the top by then.
  const GroupState closed = stack_.back();
  stack_.pop_back();
  if (closed.ends & kEndsFontTable) {
    // Stores a last entry whose ';' is missing.
    FinishFont();
    // The document's text starts in the default font, named before the table was read.
    GroupState& outer = stack_.back();
    if (const RtfFont* font = FindFont(outer.format.font)) outer.code_page = font->code_page;
  }
  if (closed.ends & kEndsMarker) {
    if (stack_.back().destination == Destination::kBody) sink.ListMarker(marker_);
    marker_.clear();
  }
  if (closed.ends & kEndsPicture) {
    // A picture inside a field instruction, a skipped group or a hidden passage is read but not
    // reported.
    if (stack_.back().destination == Destination::kBody && !Suppressed()) {
      sink.Picture(picture_kind_, picture_, stack_.back().paragraph);
    }
    picture_.clear();
  }
  if (closed.ends & kEndsLink) sink.LinkEnd();
}

// Completes the entry being read; without an open one it does nothing, so it can be called at the
// ';', at the next \f and at the end of the table alike. The name is kept as raw bytes until now
// because \fcharset or \cpg, which tell how to read it, come before the ';' but after the \f.
void RtfReader::FinishFont() {
  if (!font_open_) return;
  // The name ends at the ';' and is in the font's own code page.
  std::string_view name = font_name_;
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  font_.name.clear();
  DecodeInto(name, font_.code_page != 0 ? font_.code_page : document_code_page_, font_.name);
  // Stray text after a ';' reopens the entry under the same number, and emplace then leaves the
  // stored font as it is.
  fonts_.emplace(font_.number, font_);  // the first entry of a number counts
  font_open_ = false;
  font_name_.clear();
}

// Every ';' adds one entry, even with no colour before it, because \cf and \highlight refer to
// entries by position. In "{\colortbl;\red255\green0\blue0;}" the first ';' stores an untouched
// RtfColor as entry 0 and the second stores red as entry 1.
void RtfReader::FinishColor() {
  colors_.push_back(color_);
  color_ = RtfColor{};
}

// Opens a link if the instruction gathered from the field is a hyperlink with a target. For other
// fields it returns early and their result is shown as ordinary text. It must follow
// SetDestination on the result's group, since that group receives the duty to end the link.
void RtfReader::StartFieldResult(RtfSink& sink) {
  // HYPERLINK "target" with optional switches; \l names a place in the document, which
  // has no target outside it.
  std::u16string_view rest = field_instruction_;
  auto skip_blanks = [&] {
    while (!rest.empty() && (rest.front() == u' ' || rest.front() == u'\t')) rest.remove_prefix(1);
  };
  skip_blanks();
  constexpr std::u16string_view kKeyword = u"HYPERLINK";
  if (rest.size() < kKeyword.size()) return;
  for (size_t i = 0; i < kKeyword.size(); ++i) {
    char16_t c = rest[i];
    // The keyword is compared without regard to letter case; 32 is the distance between small and
    // capital ASCII letters.
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (c != kKeyword[i]) return;
  }
  rest.remove_prefix(kKeyword.size());
  std::u16string_view target;
  for (;;) {
    skip_blanks();
    if (rest.empty()) return;
    if (rest.front() == u'\\') {
      // A switch: \l (a bookmark) means there is no outside target.
      if (rest.size() > 1 && rest[1] == u'l') return;
      rest.remove_prefix(std::min<size_t>(2, rest.size()));
      continue;
    }
    if (rest.front() == u'"') {
      rest.remove_prefix(1);
      // Without a closing quote, find gives npos and the target is the whole rest.
      target = rest.substr(0, rest.find(u'"'));
    } else {
      target = rest.substr(0, rest.find_first_of(u" \t"));
    }
    break;
  }
  if (target.empty()) return;
  sink.LinkStart(target);
  // Set just when LinkStart has been sent, which keeps the two calls paired: LinkEnd follows when
  // this group closes.
  stack_.back().ends |= kEndsLink;
}

// Adds hexadecimal digits to the picture, two to a byte. A digit left over at the end of one piece
// waits in picture_nibble_ for the next piece: "4" followed later by "D" gives 4 * 16 + 13 = 0x4D.
// Other characters, such as line breaks, are passed over without upsetting the pairing.
void RtfReader::AppendPictureHex(std::string_view text) {
  for (char c : text) {
    if (!IsHexDigit(c)) continue;
    const int value = HexValue(c);
    if (picture_nibble_ < 0) {
      picture_nibble_ = value;
    } else {
      picture_.push_back(static_cast<char>(picture_nibble_ * 16 + value));
      picture_nibble_ = -1;
    }
  }
}

void RtfReader::HandleText(std::string_view text, RtfSink& sink) {
  if (skip_ > 0) {
    const size_t skipped = static_cast<size_t>(std::min<int64_t>(skip_, text.size()));
    text.remove_prefix(skipped);
    skip_ -= static_cast<int64_t>(skipped);
    if (text.empty()) return;
  }
  GroupState& state = stack_.back();
  switch (state.destination) {
    case Destination::kBody:
    case Destination::kFieldInstruction:
    case Destination::kListMarker: {
      // The bytes are held back, not decoded here. In page 932 the text "\'83A" is a single
      // character, lead byte 0x83 and trail byte 'A', although it comes as a hex byte and a text
      // token.
      const uint16_t code_page = EffectiveCodePage();
      if (!bytes_.empty() && bytes_code_page_ != code_page) FlushBytes(sink);
      bytes_code_page_ = code_page;
      bytes_.append(text);
      break;
    }
    case Destination::kFontTable:
      for (char c : text) {
        if (c == ';') {
          FinishFont();
        } else {
          if (!font_open_) {
            font_open_ = true;
          }
          font_name_.push_back(c);
        }
      }
      break;
    case Destination::kColorTable:
      for (char c : text) {
        // The colour values come as control words; of the text in this table the ';' alone
        // matters.
        if (c == ';') FinishColor();
      }
      break;
    case Destination::kPicture:
      AppendPictureHex(text);
      break;
    case Destination::kSkip:
      break;
  }
}

void RtfReader::HandleByte(uint8_t byte) {
  if (skip_ > 0) {
    --skip_;
    return;
  }
  GroupState& state = stack_.back();
  if (state.destination == Destination::kFontTable) {
    font_open_ = true;
    font_name_.push_back(static_cast<char>(byte));
    return;
  }
  if (state.destination != Destination::kBody &&
      state.destination != Destination::kFieldInstruction &&
      state.destination != Destination::kListMarker) {
    return;
  }
  if (byte == 0) return;  // a zero byte would end the conversion early
  const uint16_t code_page = EffectiveCodePage();
  if (!bytes_.empty() && bytes_code_page_ != code_page) return;  // flushed by the caller
  bytes_code_page_ = code_page;
  bytes_.push_back(static_cast<char>(byte));
}

void RtfReader::HandleSymbol(char symbol, RtfSink& sink) {
  GroupState& state = stack_.back();
  switch (symbol) {
    case '\\':
    case '{':
    case '}':
      if (state.destination == Destination::kFontTable) {
        font_name_.push_back(symbol);
      } else {
        // An escaped brace or backslash is ordinary text and joins the byte buffer, to be decoded
        // like its neighbours.
        HandleText(std::string_view(&symbol, 1), sink);
      }
      return;
    case '*':
      // Remembered until the next control word, which reads and clears it.
      star_ = true;
      return;
    case '~': {
      FlushBytes(sink);
      // In wrapped HTML the non-breaking space was written as the entity.
      if (de_encapsulate_ && kind_ == RtfBodyKind::kEncapsulatedHtml) {
        Deliver(u"&nbsp;", sink);
        return;
      }
      const char16_t nbsp = 0x00A0;
      Deliver(std::u16string_view(&nbsp, 1), sink);
      return;
    }
    case '_': {
      FlushBytes(sink);
      const char16_t hyphen = 0x2011;
      Deliver(std::u16string_view(&hyphen, 1), sink);
      return;
    }
    case '\t':
      FlushBytes(sink);
      Deliver(u"\t", sink);
      return;
    default:
      // "\-" (optional hyphen), "\|", "\:" and unknown symbols show nothing.
      return;
  }
}

// Works in stages, and the order matters. Destination and document words come first, because some
// act whatever the current destination is; then skipped groups leave; then come format words,
// which change state alone; last come words that produce output, which are limited to destinations
// that can take it.
void RtfReader::HandleControlWord(const RtfToken& token, RtfSink& sink) {
  const bool star = star_;
  star_ = false;
  const auto& words = Words();
  const auto found = words.find(token.word);
  GroupState& state = stack_.back();
  if (found == words.end()) {
    // An unknown word after "\*" names a destination we may pass over whole.
    if (star) SetDestination(Destination::kSkip);
    return;
  }
  const int32_t param = token.parameter;
  const bool has = token.has_parameter;
  // A toggle word without parameter, or with one other than 0, switches on.
  const bool on = !has || param != 0;
  // Words that change nothing in a destination that shows nothing need not be looked at.
  const Destination dest = state.destination;
  switch (found->second.word) {
    case Word::kFromHtml:
    case Word::kFromText:
      return;
    case Word::kAnsi:
      document_code_page_ = 1252;
      return;
    case Word::kMac:
      document_code_page_ = 10000;
      return;
    case Word::kPc:
      document_code_page_ = 437;
      return;
    case Word::kPca:
      document_code_page_ = 850;
      return;
    case Word::kAnsiCodePage:
      if (has && param > 0 && param < 65536) document_code_page_ = static_cast<uint16_t>(param);
      return;
    case Word::kDefaultFont:
      if (has) {
        default_font_ = param;
        state.format.font = param;
      }
      return;
    case Word::kFontTable:
      SetDestination(Destination::kFontTable);
      return;
    case Word::kColorTable:
      SetDestination(Destination::kColorTable);
      // A later colour table replaces an earlier one, whereas fonts keep the first entry of a
      // number.
      colors_.clear();
      return;
    case Word::kSkipDestination:
      SetDestination(Destination::kSkip);
      return;
    case Word::kFieldInstruction:
      // Skipping must hold for everything inside the group. In "{\nonshppict{\pict ...}}" the
      // \pict inherits the skip and has to leave it in place, or the picture would be shown a
      // second time beside its \shppict form. The same test guards the other destinations below
      // that could show something.
      if (dest == Destination::kSkip) return;
      SetDestination(Destination::kFieldInstruction);
      return;
    case Word::kFieldResult:
      if (dest == Destination::kSkip) return;
      SetDestination(Destination::kBody);
      StartFieldResult(sink);
      return;
    case Word::kPicture:
      if (dest == Destination::kSkip) return;
      SetDestination(Destination::kPicture);
      return;
    case Word::kListText:
      if (dest == Destination::kSkip) return;
      SetDestination(Destination::kListMarker);
      return;
    case Word::kHtmlTag:
      // The original HTML's tags: shown only when giving the original back.
      SetDestination(de_encapsulate_ && dest != Destination::kSkip ? Destination::kBody
                                                                   : Destination::kSkip);
      // The tag belongs to the original, so it shows even if its group was opened while \htmlrtf
      // was on. The change lasts until this group closes.
      if (de_encapsulate_) state.htmlrtf = false;
      return;
    case Word::kBodyWrapper:
      // Being in the table is what counts: as an unknown word, "\*\shppict" would make the whole
      // group skipped and its picture would be lost.
      return;
    default:
      break;
  }
  if (dest == Destination::kSkip) return;

  switch (found->second.word) {
    case Word::kFontCharset:
      if (dest == Destination::kFontTable) font_.code_page = CodePageOfCharset(param);
      return;
    case Word::kFontFamily:
      if (dest == Destination::kFontTable) {
        const std::string_view family = token.word;
        font_.generic_family = family == "froman"    ? "serif"
                               : family == "fswiss"  ? "sans-serif"
                               : family == "fmodern" ? "monospace"
                               : family == "fscript" ? "cursive"
                                                     : "fantasy";
      }
      return;
    case Word::kFontCodePage:
      if (dest == Destination::kFontTable && has && param > 0 && param < 65536) {
        font_.code_page = static_cast<uint16_t>(param);
      }
      return;
    case Word::kRed:
    case Word::kGreen:
    case Word::kBlue: {
      if (dest != Destination::kColorTable) return;
      const uint8_t value = static_cast<uint8_t>(std::clamp(param, 0, 255));
      if (found->second.word == Word::kRed) color_.red = value;
      if (found->second.word == Word::kGreen) color_.green = value;
      if (found->second.word == Word::kBlue) color_.blue = value;
      // Naming any component makes the colour explicit, so "\red0\green0\blue0;" is a real black
      // and stays distinct from an empty entry.
      color_.automatic = false;
      return;
    }
    case Word::kFont:
      if (dest == Destination::kFontTable) {
        // Stores the previous entry first in case its ';' is missing; otherwise its name would run
        // into the new one.
        FinishFont();
        font_ = RtfFont{};
        font_.number = param;
        font_open_ = true;
        return;
      }
      state.format.font = param;
      if (const RtfFont* font = FindFont(param)) {
        state.code_page = font->code_page;
      } else {
        // An undefined font must not keep the page of the font before it, so the bytes that follow
        // are read in the document's page.
        state.code_page = 0;
      }
      return;
    case Word::kPlain:
      state.format = RtfCharFormat{};
      state.format.font = default_font_;
      state.hidden = false;
      if (const RtfFont* font = FindFont(default_font_)) {
        state.code_page = font->code_page;
      } else {
        state.code_page = 0;
      }
      return;
    case Word::kBold:
      state.format.bold = on;
      return;
    case Word::kItalic:
      state.format.italic = on;
      return;
    case Word::kUnderline:
      state.format.underline = on;
      return;
    case Word::kUnderlineNone:
      state.format.underline = false;
      return;
    case Word::kStrike:
      state.format.strike = on;
      return;
    case Word::kFontSize:
      // The unit is half a point, so \fs without a number means 24, that is 12 points.
      state.format.half_points = has ? std::clamp(param, 0, 3276) : 24;
      return;
    case Word::kColor:
      state.format.color = std::max(param, 0);
      return;
    case Word::kHighlight:
      state.format.highlight = std::max(param, 0);
      return;
    case Word::kHidden:
      state.hidden = on;
      return;
    case Word::kParagraphDefault:
      // This also clears in_table, so \intbl has to come again after each \pard inside a table.
      state.paragraph = RtfParagraphFormat{};
      return;
    case Word::kAlignLeft:
      state.paragraph.alignment = RtfAlignment::kLeft;
      return;
    case Word::kAlignCenter:
      state.paragraph.alignment = RtfAlignment::kCenter;
      return;
    case Word::kAlignRight:
      state.paragraph.alignment = RtfAlignment::kRight;
      return;
    case Word::kAlignJustify:
      state.paragraph.alignment = RtfAlignment::kJustify;
      return;
    case Word::kInTable:
      state.paragraph.in_table = on;
      return;
    case Word::kHtmlRtf:
      state.htmlrtf = on;
      return;
    case Word::kUnicodeSkip:
      // The count belongs to the group and returns to its old value at the closing brace.
      state.unicode_skip = std::max(param, 0);
      return;
    case Word::kPng:
    case Word::kJpeg:
    case Word::kEmf:
    case Word::kWmf:
    case Word::kMacPict:
    case Word::kBitmap:
      if (dest != Destination::kPicture) return;
      picture_kind_ = found->second.word == Word::kPng       ? RtfPictureKind::kPng
                      : found->second.word == Word::kJpeg    ? RtfPictureKind::kJpeg
                      : found->second.word == Word::kEmf     ? RtfPictureKind::kEmf
                      : found->second.word == Word::kWmf     ? RtfPictureKind::kWmf
                      : found->second.word == Word::kMacPict ? RtfPictureKind::kMacPict
                                                             : RtfPictureKind::kBitmap;
      return;
    default:
      break;
  }

  // What is left produces visible output.
  if (dest != Destination::kBody && dest != Destination::kListMarker &&
      dest != Destination::kFieldInstruction) {
    return;
  }
  switch (found->second.word) {
    case Word::kUnicode: {
      // A 16-bit signed number; negative values stand for the upper half.
      const char16_t unit = static_cast<char16_t>(static_cast<uint32_t>(param) & 0xFFFF);
      if (unit != 0) Deliver(std::u16string_view(&unit, 1), sink);
      // Set even when nothing was delivered, because the substitute characters follow in the text
      // all the same.
      skip_ = state.unicode_skip;
      return;
    }
    case Word::kCharacter: {
      const char16_t c = found->second.character;
      Deliver(std::u16string_view(&c, 1), sink);
      return;
    }
    case Word::kTab:
      Deliver(u"\t", sink);
      return;
    default:
      break;
  }
  // Breaks have a meaning in the body alone. In a list marker or a field instruction they are
  // dropped, while \tab and the special characters above are kept.
  if (dest != Destination::kBody || Suppressed()) return;
  switch (found->second.word) {
    case Word::kPar:
      sink.ParagraphEnd(state.paragraph);
      return;
    case Word::kLine:
      sink.LineBreak(state.paragraph);
      return;
    case Word::kCell:
      sink.CellEnd(state.paragraph);
      return;
    case Word::kRow:
      sink.RowEnd();
      return;
    default:
      return;
  }
}

void RtfReader::Run(RtfSink& sink) {
  stack_.clear();
  GroupState outside;
  // Text outside the outermost group belongs to no document.
  outside.destination = Destination::kSkip;
  stack_.push_back(outside);
  RtfTokenizer tokens(rtf_);
  bool started = false;
  // The sink can end the reading early through Full, which is asked before each token.
  while (!ended_ && !sink.Full()) {
    const RtfToken token = tokens.Next();
    if (token.kind == RtfTokenKind::kEnd) break;
    switch (token.kind) {
      case RtfTokenKind::kText:
        HandleText(token.text, sink);
        continue;
      case RtfTokenKind::kHexByte:
        // This must come before HandleByte, which drops the byte if the pending ones are in
        // another code page.
        if (!bytes_.empty() && bytes_code_page_ != EffectiveCodePage()) FlushBytes(sink);
        HandleByte(token.byte);
        continue;
      default:
        break;
    }
    // Text and hex bytes have gone back to the top of the loop by now, so each other token finds
    // the pending bytes delivered before it can change the state they belong to.
    FlushBytes(sink);
    switch (token.kind) {
      case RtfTokenKind::kGroupOpen:
        OpenGroup();
        if (!started) {
          // The outermost group is the document.
          started = true;
          // OpenGroup has copied the outside's kSkip, which would hide the whole document; the
          // first group is therefore made the body, and the groups within it inherit that.
          stack_.back().destination = Destination::kBody;
        }
        break;
      case RtfTokenKind::kGroupClose:
        CloseGroup(sink);
        break;
      case RtfTokenKind::kControlSymbol:
        // A whole control symbol, control word or binary block counts as one substitute character
        // and is then not acted on. "\*" is exempt, so the destination it announces is still
        // recognised.
        if (skip_ > 0 && token.symbol != '*') {
          --skip_;
          break;
        }
        HandleSymbol(token.symbol, sink);
        break;
      case RtfTokenKind::kControlWord:
        if (skip_ > 0) {
          --skip_;
          break;
        }
        HandleControlWord(token, sink);
        break;
      case RtfTokenKind::kBinary:
        if (skip_ > 0) {
          --skip_;
          break;
        }
        // Binary data holds the picture's bytes themselves, so it bypasses the hexadecimal reader.
        // In other destinations it is ignored.
        if (stack_.back().destination == Destination::kPicture) picture_.append(token.text);
        break;
      default:
        break;
    }
  }
  FlushBytes(sink);
  // An unterminated document: finish what its open groups started.
  while (stack_.size() > 1 && !sink.Full()) CloseGroup(sink);
  overflow_depth_ = 0;
}

}  // namespace kx
