// TKXEMLFile: reads MIME .eml messages into the property tree.
//
// The reader walks the file once, top to bottom. Header blocks are matched line by line
// against a fixed table of names; structured values (Content-Type, Content-Disposition)
// are read as a token and parameters. Every part of a multipart body, at whatever nesting
// level, becomes one container in the list of the outermost multipart, and the bodies of
// text parts are copied up into the message. Contents keep the bytes that were sent; only
// the transfer encoding and, for text bodies, the charset are undone.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "../codepage/KXMsgCP.h"
#include "../platform/variant.h"
#include "message.h"

namespace kx {

// The lines of the file being read. The file's bytes are kept once; a line is a view into
// them without its line break. The table is one bit per byte, set on the last byte of each
// line break, and the start of every 64th line, so it costs an eighth of a byte per byte
// plus an eighth of a byte per line whatever the lines hold (a file of empty lines has as
// many lines as bytes). The bits are found in one pass over the bytes, a block of 64 at a
// time; the lines are then found from the bits, never by looking at the bytes again.
class TEmlLines {
 public:
  // Takes the bytes and cuts them into lines: a line ends at CR, at LF or at the pair
  // CR LF; text after the last break is a last line, a break at the very end adds none.
  void Assign(std::string bytes);
  void Clear();

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Line `index` (below size()), found from the nearest kept start.
  std::string_view operator[](size_t index) const;
  // The same line, found from the line Read gave last where that is nearer: reading the
  // lines in order costs one step per line. The parser reads through this.
  std::string_view Read(size_t index) {
    if (index == cursor_.line + 1 && index < count_) {
      cursor_ = {index, cursor_.next, NextStart(cursor_.next)};
      return View(cursor_);
    }
    return ReadFar(index);
  }
  // The first line from `index` (below size()) on that `match` accepts, or size(); Read
  // gives that line next without a search. A line whose first byte (its break when it is
  // empty) `may_match` rejects is passed over without being looked at, so a search over
  // many lines costs a few instructions a line.
  template <class MayMatch, class Match>
  size_t Find(size_t index, const MayMatch& may_match, const Match& match) {
    Read(index);
    Place place = cursor_;
    while (true) {
      if (may_match(static_cast<unsigned char>(bytes_[place.start])) && match(View(place))) break;
      if (++place.line == count_) break;
      place.start = place.next;
      place.next = NextStart(place.start);
    }
    if (place.line < count_) cursor_ = place;
    return place.line;
  }
  // The offset where the line break before line `index` (below size()) begins: the end of
  // the line before it, or 0 for the first line.
  size_t EndBefore(size_t index);
  // The file's bytes, which every line views.
  const std::string& Bytes() const { return bytes_; }
  // All lines copied out (for tests and tools).
  std::vector<std::string> ToVector() const;

 private:
  static constexpr size_t kMarkEvery = 64;
  // A line found by walking from `line`, which starts at `start`, its successor at `next`.
  struct Place {
    size_t line;
    size_t start;
    size_t next;
  };
  // Where the line after the one starting at `start` starts (the size at the end).
  size_t NextStart(size_t start) const {
    size_t block = start / 64;
    if (block >= ends_.size()) return bytes_.size();
    uint64_t bits = ends_[block] & (~uint64_t{0} << (start % 64));
    while (bits == 0) {
      if (++block == ends_.size()) return bytes_.size();
      bits = ends_[block];
    }
    return block * 64 + static_cast<size_t>(std::countr_zero(bits)) + 1;
  }
  std::string_view ReadFar(size_t index);
  Place FromMark(size_t index) const;
  Place WalkTo(Place from, size_t index) const;
  std::string_view View(const Place& place) const {
    // The bytes before the next line's start are this line's break (none after the last
    // line when the file does not end in one). A line never holds CR or LF itself.
    const size_t start = place.start;
    size_t end = place.next;
    if (end > start) {
      const char last = bytes_[end - 1];
      if (last == '\n') {
        --end;
        if (end > start && bytes_[end - 1] == '\r') --end;
      } else if (last == '\r') {
        --end;
      }
    }
    return std::string_view(bytes_.data() + start, end - start);
  }

  std::string bytes_;
  size_t count_ = 0;
  // Bit i of ends_[b] is set when byte 64 * b + i is the last byte of a line break: an LF,
  // or a CR that no LF follows.
  std::vector<uint64_t> ends_;
  // Start offset of lines 0, 64, 128, ...
  std::vector<uint64_t> marks_;
  // The line Read gave last (line 0 after Assign).
  Place cursor_{};
};

class TKXEMLFile : public TKXMessage {
 public:
  TKXEMLFile();
  ~TKXEMLFile() override;
  const char* ClassName() const override { return "TKXEMLFile"; }

  void Clear() override;
  void LoadFromFile(const std::string& file_name) override;
  void LoadFromStream(TStream& stream) override;

  // Optional charset conversion hook for encoded words and text bodies.
  TKXMSGConvertCodepage OnConvertCodepage;

 protected:
  TreeOrigin OriginOfLoad() const override;

  // The parser's state and operations are for the reader itself and for its tests, which
  // drive them through TEmlReaderInternals (eml_reader_internal.h); callers load files.

  // What the header block read last said, and the multiparts open at the moment (none
  // once a load is over).
  const TEmlLines& Lines() const { return lines_; }
  const std::string& Encoding() const { return headers_.encoding; }
  const std::string& Charset() const { return headers_.charset; }
  const std::string& Boundary() const { return headers_.boundary; }
  const std::vector<std::string>& Boundaries() const { return boundaries_; }
  TMSGProperties* Target() const { return target_; }

  // The parser's operations, one at a time.

  // One logical line starting at `index`: continuation lines (beginning with a blank or
  // TAB) are joined with one blank. Advances `index` past every line used. The view is
  // valid until the next call.
  std::string_view ReadHeaderLine(size_t& index);
  // Reads one header block into `list` (which becomes the Target): the transport headers
  // text first, then the properties of every recognised header, then what the block as a
  // whole says (the message class of a text body, the attachment's name and disposition).
  // Stops after the empty line that ends the block, or before a line that cannot be a
  // header (the body then starts there) or a boundary line of an open multipart.
  void ReadHeaders(size_t& index, TMSGProperties& list);
  // A body text decoded by the transfer encoding of the header block read last.
  std::string TransferDecode(std::string_view text) const;
  // Appends a node to Target with the tag, the value and the size the caller gives.
  TMSGProperty* StoreProperty(uint32_t tag, int64_t size, Variant value);
  // A header text with its encoded words decoded (through OnConvertCodepage when set) and
  // its raw 8-bit text read as UTF-8 where it is UTF-8.
  std::u16string DecodeWords(std::string_view text) const;
  // Trims blanks and controls, drops one leading quote and every trailing quote, TAB, LF,
  // CR and blank.
  static std::string StripQuotes(std::string_view text);
  // The display name (encoded words left in place) and address of the first mailbox of
  // an address text.
  static void SplitAddress(std::string_view item, std::string& name, std::string& address);

 private:
  // A header table row's handler.
  using THeaderHandler = void (TKXEMLFile::*)(std::string_view value, uint32_t tag, int64_t length);
  struct THeaderRow {
    std::string_view name;
    THeaderHandler handler;
    uint32_t tag;
  };
  static const THeaderRow kHeaderTable[];

  // What a part's content is, decided from its header block.
  enum class TPartKind {
    kPlainBody,        // text/plain, or no Content-Type at all
    kHtmlBody,         // text/html
    kRtfBody,          // text/rtf
    kMultipart,        // multipart/* with a boundary, while the nesting limit allows
    kEnclosedMessage,  // message/rfc822: kept as the enclosed message's bytes
    kData,             // everything else, and text that is named or marked as attachment
  };
  enum class TDisposition { kNone, kInline, kAttachment };
  // A line against the boundaries of the open multiparts.
  enum class TLineKind { kText, kOpening, kClosing };

  // What one header block says. The handlers fill the reader's current block; each part
  // keeps its own copy while its content is read, so nothing of it leaks between parts.
  struct TPartHeaders {
    std::string encoding;    // Content-Transfer-Encoding, trimmed and upper-cased
    std::string charset;     // the charset parameter of Content-Type
    std::string media_type;  // lower-cased "type/subtype"; empty without Content-Type
    std::string boundary;    // the boundary parameter
    bool has_content_type = false;
    bool has_disposition = false;
    bool in_digest = false;      // a part of multipart/digest: message/rfc822 unless typed
    bool whole_message = false;  // the message's own block, not a part's
    TDisposition disposition = TDisposition::kNone;
    std::u16string disposition_name;  // filename of Content-Disposition
    std::u16string type_name;         // name of Content-Type
    std::string location;             // a Content-Location URL
  };

  // Where the parser stands in the line table. A line is looked at before it is taken,
  // so nothing is ever read back; a position taken earlier is a checkpoint to measure
  // content from.
  struct TCursor {
    size_t line = 0;
  };

  // Reads the message in `bytes`; `file_name` (empty for a stream) names it in the error
  // that refuses binary content which is no MIME text.
  void LoadBytes(std::string bytes, const std::string& file_name);

  // Applies the first row of the header table whose name starts the line.
  void ApplyHeader(std::string_view line);
  bool TryHeader(const THeaderRow& row, std::string_view line);
  void StoreRawHeader(std::string_view value, uint32_t tag, int64_t length);

  void HandleSubject(std::string_view value, uint32_t tag, int64_t length);
  void HandleContentType(std::string_view value, uint32_t tag, int64_t length);
  void HandleContentDisposition(std::string_view value, uint32_t tag, int64_t length);
  void HandleContentLocation(std::string_view value, uint32_t tag, int64_t length);
  void HandlePriority(std::string_view value, uint32_t tag, int64_t length);
  void HandleTransferEncoding(std::string_view value, uint32_t tag, int64_t length);
  void HandleAddressList(std::string_view value, uint32_t tag, int64_t length);

  // A parameter value as text: an extended value by its own charset, any other through
  // DecodeWords (mail programs put encoded words in quoted names).
  std::u16string ParameterText(const std::string& value, const std::string& charset) const;

  // The kind of the part whose header block was read last.
  TPartKind KindOf(const TPartHeaders& headers) const;
  // Stores what the block as a whole says, at the end of the block.
  void FinishHeaderBlock(TMSGProperties& list);

  // The parts of one multipart body, each a container in `list`.
  void ReadMultipart(TCursor& cursor, const TPartHeaders& headers, TMSGProperties& list);
  // One part: its container, header block and content.
  void ReadPart(TCursor& cursor, TMSGProperties& list, bool in_digest);
  // The content of a part that is not a multipart: the exact bytes up to the line break
  // before the next boundary line of an open multipart (or the end of the file).
  std::string_view ReadContent(TCursor& cursor);
  // Stores a content of the given kind into `list` (a part's container or the root).
  void StoreContent(std::string_view content, const TPartHeaders& headers, TPartKind kind,
                    TMSGProperties& list);
  // Decodes the transfer encoding of a content; an unknown encoding keeps the bytes.
  std::string DecodeContent(std::string_view content, const std::string& encoding) const;
  // Converts a text body from its charset to the library's 8-bit text.
  void ConvertBody(const std::string& charset, std::string& bytes) const;
  // Skips lines up to the next boundary line of an open multipart.
  void SkipToBoundaryLine(TCursor& cursor);
  // The first boundary line of an open multipart from `line` on, or the number of lines.
  size_t FindBoundaryLine(size_t line);

  // The boundary stack: the boundaries of the open multiparts, innermost last.
  void PushBoundary(std::string boundary);
  void RemoveTopBoundary();
  bool StackHolds(std::string_view boundary) const;
  // The kind of `line`, and in `boundary` (when not text) the boundary it belongs to.
  TLineKind StackLineKind(std::string_view line, std::string_view* boundary = nullptr) const;
  TLineKind ExactLineKind(std::string_view line, std::string_view* boundary) const;

  struct FoldState;
  void FoldTextPart(TMSGProperty& container, TMSGProperties& list, FoldState& state);
  void CountCreated(const TMSGProperty& node);

  TEmlLines lines_;
  TPartHeaders headers_;
  // Set for the next header block when it opens a part of multipart/digest.
  bool next_in_digest_ = false;
  // The first line of the header block being read (0-based), for warnings.
  size_t block_line_ = 0;
  std::vector<std::string> boundaries_;
  TMSGProperties* target_ = nullptr;
  FoldState* fold_ = nullptr;

  // Lookup aids for the boundary stack: how many entries have each text and each length.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, int, TextHash, std::equal_to<>> boundary_texts_;
  std::unordered_map<size_t, int> boundary_lengths_;
  // Bit (length % 64) set for the length of every boundary on the stack: most lines of a
  // content are told apart from every boundary by this bit alone, without a lookup.
  uint64_t boundary_length_bits_ = 0;
  static uint64_t LengthBit(size_t length) { return uint64_t{1} << (length % 64); }
  // Bit c set for the first byte c of every boundary on the stack. A boundary line starts
  // with two dashes or with its boundary, so a line starting with any other byte is text.
  uint64_t boundary_first_bytes_[4] = {0, 0, 0, 0};
  bool MayStartBoundaryLine(unsigned char c) const {
    return c == '-' || ((boundary_first_bytes_[c / 64] >> (c % 64)) & 1) != 0;
  }

  // Scratch for joined header lines.
  std::string joined_;
  // How many body, HTML and RTF nodes the load has created so far; lets the folding of
  // text parts skip searching a list again when nothing of that kind was added since.
  uint64_t created_[3] = {0, 0, 0};
};

}  // namespace kx
