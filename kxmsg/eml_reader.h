// TKXEMLFile: reads MIME .eml messages into the property tree.
//
// The reader walks the file once, top to bottom, with one line index. Header blocks are
// matched line by line against a fixed table of names; parameters are found by searching
// the lower-cased header value for fixed substrings. Every part of a multipart body, at
// whatever nesting level, becomes one attachment container in the list whose multipart it
// was found in, and the bodies of text parts are copied up into the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "codepage/KXMsgCP.h"
#include "kxmsg/message.h"
#include "platform/variant.h"

namespace kx {

// The lines of the file being read. The file's bytes are kept once; a line is a view into
// them without its line break. Only every 64th line's start is kept, so the table costs
// an eighth of a byte per line whatever the lines hold (a file of empty lines has as many
// lines as bytes).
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
  // lines in order costs one pass over the bytes. The parser reads through this.
  std::string_view Read(size_t index);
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
  size_t NextStart(size_t start) const;
  Place FromMark(size_t index) const;
  Place WalkTo(Place from, size_t index) const;
  std::string_view View(const Place& place) const;

  std::string bytes_;
  size_t count_ = 0;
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

  // Optional charset conversion hook for encoded words and bodies.
  TKXMSGConvertCodepage OnConvertCodepage;

  // Parser state, public so that tests can see what a load left behind.
  const TEmlLines& Lines() const { return lines_; }
  const std::string& Encoding() const { return encoding_; }
  const std::string& Charset() const { return charset_; }
  const std::string& Boundary() const { return boundary_; }
  const std::vector<std::string>& Boundaries() const { return boundaries_; }
  TMSGProperties* Target() const { return target_; }

  // --- Operations of the parser, public so that tests can drive them one at a time ---

  // One logical line starting at `index`: continuation lines (beginning with a blank or
  // TAB) are joined with one blank. Advances `index` past every line used. The view is
  // valid until the next call.
  std::string_view ReadHeaderLine(size_t& index);
  // Reads one header block into `list` (which becomes the Target), storing the transport
  // headers text first and then the properties of every recognised header.
  void ReadHeaders(size_t& index, TMSGProperties& list);
  // Reads the parts of one multipart body into `list`.
  void ReadMultipart(const std::string& boundary, size_t& index, TMSGProperties& list);
  // Reads one body into `list`, stopping at the next boundary line of any boundary on the
  // stack.
  void ReadBody(size_t& index, TMSGProperties& list);
  // True when the line is "--" + b + "--" for a boundary b on the stack.
  bool IsClosingLine(std::string_view line) const;
  // The body text decoded by Encoding and, for UTF-8, by Charset; returned as ANSI bytes.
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

  // Applies the first row of the header table whose name starts the line.
  void ApplyHeader(std::string_view line);
  bool TryHeader(const THeaderRow& row, std::string_view line);
  void StoreRawHeader(std::string_view value, uint32_t tag, int64_t length);

  void HandleSubject(std::string_view value, uint32_t tag, int64_t length);
  void HandleContentType(std::string_view value, uint32_t tag, int64_t length);
  void HandleContentLocation(std::string_view value, uint32_t tag, int64_t length);
  void HandlePriority(std::string_view value, uint32_t tag, int64_t length);
  void HandleTransferEncoding(std::string_view value, uint32_t tag, int64_t length);
  void HandleAddressList(std::string_view value, uint32_t tag, int64_t length);

  // TransferDecode over `text`; when `owned` holds the same text, an encoding that leaves
  // it unchanged takes it over instead of copying it.
  std::string DecodeTransfer(std::string_view text, std::string* owned) const;

  // True when the line ends a header block: empty, or a line of the boundary in force.
  bool IsHeaderBlockEnd(std::string_view line) const;

  // The boundary stack.
  void PushBoundary(std::string boundary);
  // True, with that boundary, when `line` opens a part of a multipart on the stack.
  bool OpenedStackBoundary(std::string_view line, std::string& boundary) const;
  void PopBoundaries(const std::string& boundary);
  void RemoveTopBoundary();
  bool StackHolds(std::string_view boundary) const;
  // 0: not a boundary line of the stack; 1: a closing line; 2: an opening line.
  int StackLineKind(std::string_view line) const;

  struct FoldState;
  void FoldTextPart(TMSGProperty& container, TMSGProperties& list, FoldState& state);
  void CountCreated(const TMSGProperty& node);
  void CountCreatedTree(const TMSGProperty& node);

  TEmlLines lines_;
  std::string encoding_;
  std::string charset_;
  std::string boundary_;
  std::vector<std::string> boundaries_;
  TMSGProperties* target_ = nullptr;

  // Lookup aids for the boundary stack: how many entries have each text and each length.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, int, TextHash, std::equal_to<>> boundary_texts_;
  std::unordered_map<size_t, int> boundary_lengths_;

  // Scratch for joined header lines.
  std::string joined_;
  // How many body, HTML and RTF nodes the load has created so far; lets the folding of
  // text parts skip searching a list again when nothing of that kind was added since.
  uint64_t created_[3] = {0, 0, 0};
  int multipart_depth_ = 0;
};

}  // namespace kx
