// An RTF reader: it walks the tokens of an RTF text with an explicit group stack, keeps
// the font and colour tables, decodes the text by the code page of the document and of
// each font, and hands what a person would see to a sink: text runs with their character
// format, paragraph and line ends, table cells and rows, list markers, hyperlinks and
// pictures. Destinations that hold no visible text (\info, style sheets, \* groups it
// does not know, ...) are passed over.
//
// For a body that carries encapsulated HTML or text (\fromhtml1, \fromtext) the reader can
// instead give the original: it then also reads the \*\htmltag destinations and leaves out
// what sits between \htmlrtf and \htmlrtf0.
//
// Bounded work: one pass over the tokens, no recursion, groups deeper than
// kRtfMaxGroupDepth are read as part of the group that holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kx {

// Groups nested deeper than this are not given a state of their own.
inline constexpr size_t kRtfMaxGroupDepth = 256;

enum class RtfBodyKind : uint8_t {
  kNative,            // RTF as a word processor wrote it
  kEncapsulatedHtml,  // \fromhtml1: HTML carried in RTF
  kEncapsulatedText,  // \fromtext: plain text carried in RTF
};

// Which kind of body `rtf` is, from the control words of its header.
RtfBodyKind RtfBodyKindOf(std::string_view rtf);

enum class RtfAlignment : uint8_t { kLeft, kCenter, kRight, kJustify };

enum class RtfPictureKind : uint8_t { kUnknown, kPng, kJpeg, kEmf, kWmf, kMacPict, kBitmap };

// The name people know a picture format by ("PNG", "EMF", ...).
const char* RtfPictureKindName(RtfPictureKind kind);

struct RtfCharFormat {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  int32_t font = -1;        // font number (\fN); -1: none given
  int32_t half_points = 0;  // \fsN; 0: none given
  int32_t color = 0;        // index into the colour table; 0 is "automatic"
  int32_t highlight = 0;    // index into the colour table; 0 is none
  bool operator==(const RtfCharFormat&) const = default;
};

struct RtfParagraphFormat {
  RtfAlignment alignment = RtfAlignment::kLeft;
  bool in_table = false;
};

struct RtfColor {
  uint8_t red = 0, green = 0, blue = 0;
  bool automatic = true;  // the empty entry: the reader's default colour
};

struct RtfFont {
  int32_t number = 0;
  uint16_t code_page = 0;  // 0: the document's code page
  std::u16string name;
  // The CSS family to fall back on (\froman, \fswiss, \fmodern, ...), or nullptr.
  const char* generic_family = nullptr;
};

// What the reader finds, in document order. A sink that stops taking output (its output
// limit is reached) sets full_; the reader then stops.
class RtfSink {
 public:
  virtual ~RtfSink() = default;
  virtual void Text(std::u16string_view text, const RtfCharFormat& format,
                    const RtfParagraphFormat& paragraph) = 0;
  virtual void ParagraphEnd(const RtfParagraphFormat& paragraph) = 0;
  virtual void LineBreak(const RtfParagraphFormat& paragraph) = 0;
  virtual void CellEnd(const RtfParagraphFormat& paragraph) = 0;
  virtual void RowEnd() = 0;
  // The text of a \listtext or \pntext group: the number or bullet of the paragraph that
  // follows, as the writer rendered it.
  virtual void ListMarker(std::u16string_view marker) = 0;
  // The target of a HYPERLINK field as written; LinkEnd follows the field's result.
  virtual void LinkStart(std::u16string_view target) = 0;
  virtual void LinkEnd() = 0;
  virtual void Picture(RtfPictureKind kind, std::string_view data,
                       const RtfParagraphFormat& paragraph) = 0;

  bool Full() const { return full_; }

 protected:
  bool full_ = false;
};

class RtfReader {
 public:
  // With `de_encapsulate`, an encapsulated body gives its original (see above).
  RtfReader(std::string_view rtf, bool de_encapsulate);

  RtfBodyKind BodyKind() const { return kind_; }

  // Reads the whole text into `sink`. Call once.
  void Run(RtfSink& sink);

  // Tables as read so far (complete once Run has returned or the body text has begun).
  const std::vector<RtfColor>& Colors() const { return colors_; }
  const RtfFont* FindFont(int32_t number) const;
  int32_t DefaultFont() const { return default_font_; }

 private:
  enum class Destination : uint8_t {
    kBody,        // visible text
    kSkip,        // nothing in it is shown
    kFontTable,   // \fonttbl
    kColorTable,  // \colortbl
    kFieldInstruction,
    kPicture,
    kListMarker,  // \listtext, \pntext
  };
  // What leaving a group finishes.
  enum : uint8_t { kEndsLink = 1, kEndsMarker = 2, kEndsPicture = 4, kEndsFontTable = 8 };

  struct GroupState {
    Destination destination = Destination::kBody;
    uint8_t ends = 0;
    bool htmlrtf = false;
    bool hidden = false;
    int32_t unicode_skip = 1;  // \ucN
    uint16_t code_page = 0;    // of the current font; 0 is the document's
    RtfCharFormat format;
    RtfParagraphFormat paragraph;
  };

  struct CodePageTable {
    uint16_t code_page;
    bool single_byte;
    char16_t high[128];
  };

  void HandleControlWord(const struct RtfToken& token, RtfSink& sink);
  void HandleSymbol(char symbol, RtfSink& sink);
  void HandleText(std::string_view text, RtfSink& sink);
  void HandleByte(uint8_t byte);
  void OpenGroup();
  void CloseGroup(RtfSink& sink);
  void SetDestination(Destination destination);

  // Text bytes wait here until something else happens, so that a multi-byte character
  // split over "\'hh" escapes is decoded whole.
  void FlushBytes(RtfSink& sink);
  void Deliver(std::u16string_view text, RtfSink& sink);
  uint16_t EffectiveCodePage() const;
  const CodePageTable* TableOf(uint16_t code_page);
  void DecodeInto(std::string_view bytes, uint16_t code_page, std::u16string& out);

  // Whether visible output is suppressed in the current state.
  bool Suppressed() const;
  void FinishFont();
  void FinishColor();
  void StartFieldResult(RtfSink& sink);
  void AppendPictureHex(std::string_view text);

  std::string_view rtf_;
  bool de_encapsulate_;
  RtfBodyKind kind_;
  uint16_t document_code_page_ = 1252;
  int32_t default_font_ = -1;

  std::vector<GroupState> stack_;
  size_t overflow_depth_ = 0;  // groups beyond kRtfMaxGroupDepth still open
  bool star_ = false;          // "\*" seen, the next control word names a destination
  int64_t skip_ = 0;           // characters still to skip after \uN
  bool ended_ = false;         // the outermost group has closed

  std::string bytes_;  // undecoded text bytes
  uint16_t bytes_code_page_ = 0;
  std::u16string decoded_;
  // Looked up for every font change and every run of text: by key, so that a document of
  // many fonts or code pages still takes time in proportion to its size.
  std::unordered_map<uint16_t, CodePageTable> tables_;

  std::unordered_map<int32_t, RtfFont> fonts_;
  RtfFont font_;           // the entry being read
  std::string font_name_;  // its name bytes
  bool font_open_ = false;
  std::vector<RtfColor> colors_;
  RtfColor color_;

  std::u16string field_instruction_;
  std::u16string marker_;
  std::string picture_;
  RtfPictureKind picture_kind_ = RtfPictureKind::kUnknown;
  int picture_nibble_ = -1;
};

}  // namespace kx
