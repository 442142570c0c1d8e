// TKXEMLFile: multipart bodies, single bodies, transfer decoding and the folding of text
// parts into the message.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>

#include "codepage/KXMsgCP.h"
#include "codepage/codecs.h"
#include "kxmsg/category.h"
#include "kxmsg/eml_reader.h"
#include "platform/ansi.h"
#include "platform/buffer.h"

namespace kx {

namespace {

constexpr uint32_t kTagAttachment = 0x37000000;
constexpr uint32_t kTagAttachData = 0x37010102;
constexpr uint32_t kTagBody = 0x1000001E;
constexpr uint32_t kTagBodyW = 0x1000001F;
constexpr uint32_t kTagBodyHtml = 0x1013001E;
constexpr uint32_t kTagRtf = 0x10090102;
constexpr uint32_t kTagContentType = 0x003C0102;
constexpr uint32_t kTagAttachFileName = 0x3704001E;

// The three bodies that text parts hand up to the message.
enum BodyKind { kPlain = 0, kHtml = 1, kRtf = 2 };

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// The upper-cased start of `text` equals `prefix` (given in upper case).
bool StartsUpper(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (UpperAscii(text[i]) != prefix[i]) return false;
  }
  return true;
}

bool ContainsLower(std::string_view text, std::string_view lower_part) {
  if (lower_part.size() > text.size()) return false;
  const size_t last = text.size() - lower_part.size();
  for (size_t i = 0; i <= last; ++i) {
    size_t j = 0;
    while (j < lower_part.size() && LowerAscii(text[i + j]) == lower_part[j]) ++j;
    if (j == lower_part.size()) return true;
  }
  return false;
}

bool IsOpeningLine(std::string_view line, std::string_view boundary) {
  if (line.size() == boundary.size()) return line == boundary;
  return line.size() == boundary.size() + 2 && line.starts_with("--") && line.substr(2) == boundary;
}

bool ValueTextEmpty(const Variant& value) {
  switch (value.Kind()) {
    case VarKind::kEmpty:
    case VarKind::kNull:
      return true;
    case VarKind::kBytes:
      return value.Bytes().empty();
    case VarKind::kText:
      return value.Text().empty();
    default:
      return value.ToText().empty();
  }
}

// The value as an 8-bit string; byte strings are taken as they are, so bodies in any
// charset arrive unchanged.
std::string ValueBytes(const Variant& value) {
  if (value.Kind() == VarKind::kBytes) return value.Bytes();
  return NarrowAnsi(value.ToText());
}

int KindOfTag(uint32_t tag) {
  if (tag == kTagBody || tag == kTagBodyW) return kPlain;
  if (PropertyIDOf(tag) == 0x1013) return kHtml;
  if (PropertyIDOf(tag) == 0x1009) return kRtf;
  return -1;
}

// The node whose text the list's body accessor of that kind returns (GetBody,
// GetHTMLBody, GetRTFBody: the message's own level, which below the root list includes
// the child lists), or nullptr when that text is empty.
const TMSGProperty* BodyNode(const TMSGProperties& list, int kind) {
  const bool recursive = !list.IsTopLevel();
  if (kind == kPlain) {
    for (uint32_t tag : {kTagBodyW, kTagBody}) {
      const TMSGProperty* node = list.FindProperty(tag, false, recursive);
      if (node != nullptr && !ValueTextEmpty(node->Value())) return node;
    }
    return nullptr;
  }
  const TMSGProperty* node =
      list.FindProperty(kind == kHtml ? 0x10130000u : 0x10090000u, true, recursive);
  if (node == nullptr || ValueTextEmpty(node->Value())) return nullptr;
  return node;
}

// The 8-bit text of the body that the accessor of that kind returns. The RTF accessor
// decodes HTML entities in a text that holds "&#"; only then is the text widened and
// narrowed again.
std::string BodyBytes(const TMSGProperty& node, int kind) {
  std::string bytes = ValueBytes(node.Value());
  if (kind == kRtf && bytes.find("&#") != std::string::npos) {
    std::u16string text =
        node.Value().Kind() == VarKind::kBytes ? WidenAnsi(bytes) : node.Value().ToText();
    DecodeHtmlEntities(text);
    bytes = NarrowAnsi(text);
  }
  return bytes;
}

}  // namespace

// What the folding of text parts knows about the list it folds into. A list's body
// accessor can only change from empty to non-empty while it is read (nodes are appended,
// never emptied), and only when a node of that kind is created somewhere; so the list is
// searched again only after such a node has been created. Without this, every text part
// of a message of many parts would search the whole root list.
struct TKXEMLFile::FoldState {
  explicit FoldState(const TMSGProperties& target) : list(target) {}
  bool ListHasBody(const TKXEMLFile& reader, int kind) {
    if (known[kind]) return true;
    if (searched[kind] && seen[kind] == reader.created_[kind]) return false;
    searched[kind] = true;
    seen[kind] = reader.created_[kind];
    known[kind] = BodyNode(list, kind) != nullptr;
    return known[kind];
  }
  const TMSGProperties& list;
  bool known[3] = {false, false, false};
  bool searched[3] = {false, false, false};
  uint64_t seen[3] = {0, 0, 0};
};

void TKXEMLFile::CountCreated(const TMSGProperty& node) {
  const int kind = KindOfTag(node.TagID());
  if (kind >= 0) ++created_[kind];
}

void TKXEMLFile::CountCreatedTree(const TMSGProperty& node) {
  CountCreated(node);
  for (const auto& child : node.SubProperties()) CountCreatedTree(*child);
}

bool TKXEMLFile::OpenedStackBoundary(std::string_view line, std::string& boundary) const {
  // Top of the stack first: the innermost multipart that the line continues.
  for (size_t i = boundaries_.size(); i-- > 0;) {
    const std::string& entry = boundaries_[i];
    if (!entry.empty() && IsOpeningLine(line, entry)) {
      boundary = entry;
      return true;
    }
  }
  return false;
}

void TKXEMLFile::ReadMultipart(const std::string& boundary, size_t& index, TMSGProperties& list) {
  // `boundary` may be the field itself, which the parts change.
  const std::string b = boundary;
  if (b.empty()) return;
  const size_t count = lines_.size();
  // The preamble is not stored.
  std::string_view line;
  do {
    line = ReadHeaderLine(index);
  } while (!IsOpeningLine(line, b) && index < count);

  ++multipart_depth_;
  FoldState fold(list);
  for (;;) {
    // A line that opens no part of the boundary in force (or the end of the lines) ends
    // this multipart; that line is left for the caller, and the epilogue stays unread.
    if (index >= count || !IsOpeningLine(line, boundary_)) {
      if (index > 0) --index;
      break;
    }
    TMSGProperty* container = list.AddItem();
    container->SetTagID(kTagAttachment);
    const std::string saved_encoding = encoding_;
    ReadHeaders(index, container->SubProperties());
    // Only the one-character boundary "-" makes a part a multipart of its own here (and
    // then the inner parts cannot nest further, since "-" equals itself). A part that
    // declares any other boundary is read as a body, which stops at the inner multipart's
    // first opening line; its parts are then read by this loop as parts of the list.
    if (boundary_ != b && boundary_ == "-" && multipart_depth_ < 2) {
      ReadMultipart(boundary_, index, container->SubProperties());
    } else {
      ReadBody(index, container->SubProperties());
    }
    target_ = &list;
    encoding_ = saved_encoding;
    if (container->HoldsEmbeddedMessage()) FoldTextPart(*container, list, fold);

    line = ReadHeaderLine(index);
    if (index < count && boundary_ != b) {
      if (IsOpeningLine(line, b)) {
        boundary_ = b;
        PopBoundaries(b);
      } else if (line.empty() || IsClosingLine(line)) {
        while (index < count && (line.empty() || IsClosingLine(line))) {
          line = ReadHeaderLine(index);
        }
        // Once an inner multipart closes, the multipart whose next part the following
        // line opens is in force again. Going straight back to the outermost boundary
        // would leave every later part of a middle multipart (mixed > related >
        // alternative: the inline images) unread, and end the load there.
        std::string enclosing;
        if (index >= count || !OpenedStackBoundary(line, enclosing)) enclosing = b;
        boundary_ = enclosing;
        PopBoundaries(enclosing);
      } else if (std::string enclosing;
                 !IsOpeningLine(line, boundary_) && OpenedStackBoundary(line, enclosing)) {
        // A part of an enclosing multipart follows without a closing line in between.
        boundary_ = enclosing;
        PopBoundaries(enclosing);
      }
      // Otherwise the line opens the next part of the inner multipart in force.
    }
  }
  --multipart_depth_;
}

void TKXEMLFile::FoldTextPart(TMSGProperty& container, TMSGProperties& list, FoldState& state) {
  const TMSGProperties& part = container.SubProperties();
  static constexpr uint32_t kFoldTags[3] = {kTagBody, kTagBodyHtml, kTagRtf};
  for (int kind : {kPlain, kHtml, kRtf}) {
    if (state.ListHasBody(*this, kind)) continue;
    const TMSGProperty* node = BodyNode(part, kind);
    if (node == nullptr) continue;
    std::string bytes = BodyBytes(*node, kind);
    const int64_t size = static_cast<int64_t>(bytes.size());
    StoreProperty(kFoldTags[kind], size, Variant::FromBytes(std::move(bytes)));
  }
  // The attachments of the part, in the order in which the attachment accessors number
  // them: one entry for every data node met, so a container with two data nodes is
  // copied twice. Collected in one walk rather than asking for each number in turn.
  std::vector<const TMSGProperty*> found;
  for (const auto& item : part) {
    if (item->Category() != mpcAttachment) continue;
    if (item->PropertyID() == 0x3701) found.push_back(item.get());
    for (const auto& sub : item->SubProperties()) {
      if (sub->PropertyID() == 0x3701) found.push_back(item.get());
    }
  }
  for (const TMSGProperty* attachment : found) {
    TMSGProperty* copy = list.AddItem();
    copy->SetTagID(kTagAttachment);
    for (const auto& node : attachment->SubProperties()) {
      copy->SubProperties().AddItem()->Assign(*node);
    }
    CountCreatedTree(*copy);
  }
}

void TKXEMLFile::ReadBody(size_t& index, TMSGProperties& list) {
  target_ = &list;
  const size_t count = lines_.size();
  const bool check = !boundary_.empty();
  // The body text is the kept lines, each followed by CR LF. While the kept lines stand
  // in the file one after another, each ended by CR LF and none joined, that text is a
  // piece of the file itself and is not copied. Otherwise a first pass finds where the
  // body ends and how long its text is, and a second one copies the lines into a string
  // of that size: a text grown piece by piece would at times take three times its size.
  const std::string& bytes = lines_.Bytes();
  const char* const base = bytes.data();
  const size_t first = index;
  size_t kept_end = index;  // the index after the last kept line
  size_t text_size = 0;
  bool in_place = true;
  size_t run_begin = 0;
  size_t run_end = 0;
  bool kept = false;
  while (index < count) {
    // Read as header lines are: a body line beginning with a blank or TAB is joined to
    // the line before it.
    const std::string_view line = ReadHeaderLine(index);
    if (check) {
      const int kind = StackLineKind(line);
      if (kind == 1) break;  // a closing line is used up
      if (kind == 2) {       // an opening line is left for the caller
        --index;
        break;
      }
    }
    const bool first_kept = !kept;
    kept = true;
    kept_end = index;
    text_size += line.size() + 2;
    if (in_place) {
      const std::less_equal<const char*> at_or_before;
      const bool in_file =
          at_or_before(base, line.data()) && at_or_before(line.data(), base + bytes.size());
      const size_t at = in_file ? static_cast<size_t>(line.data() - base) : 0;
      const size_t end = at + line.size();
      if (in_file && (first_kept || at == run_end) && end + 2 <= bytes.size() &&
          bytes[end] == '\r' && bytes[end + 1] == '\n') {
        if (first_kept) run_begin = at;
        run_end = end + 2;
        continue;
      }
      in_place = false;
    }
  }
  if (!kept) return;

  std::string text;
  if (!in_place) {
    text = ReserveBuffer<std::string>(text_size);
    for (size_t at = first; at < kept_end;) {
      text.append(ReadHeaderLine(at));
      text.append("\r\n");
    }
  }

  std::string s =
      in_place ? DecodeTransfer(std::string_view(base + run_begin, run_end - run_begin), nullptr)
               : DecodeTransfer(text, &text);
  // No default conversion for bodies: without a handler they keep their bytes.
  if (!s.empty() && OnConvertCodepage && !EqualsIgnoringCase(charset_, "UTF-8")) {
    OnConvertCodepage(this, charset_, s);
  }

  uint32_t tag;
  const TMSGProperty* parent = list.ParentProperty();
  if (parent != nullptr && !parent->HoldsEmbeddedMessage()) {
    tag = kTagAttachData;
  } else if (StartsUpper(s, "<HTML") || StartsUpper(s, "\r\n<HTML") ||
             StartsUpper(s, "<!DOCTYPE") || StartsUpper(s, "\r\n<!DOCTYPE")) {
    tag = kTagBodyHtml;
  } else if (StartsUpper(s, "{\\RTF1")) {
    tag = kTagRtf;
  } else {
    tag = kTagBody;
    // A message-level body that is an encoded TNEF object is kept as an attachment, with
    // the file name moved into it.
    const TMSGProperty* content_type = list.FindProperty(kTagContentType, false, false);
    if ((encoding_ == "BINARY" || encoding_ == "BASE64") && content_type != nullptr &&
        ContainsLower(ValueBytes(content_type->Value()), "application/ms-tnef")) {
      TMSGProperty* container = list.AddItem();
      container->SetTagID(kTagAttachment);
      if (TMSGProperty* name = list.FindProperty(kTagAttachFileName, false, false)) {
        container->SubProperties().AddItem()->Assign(*name);
        list.Delete(name->Index());
      }
      target_ = &container->SubProperties();
      tag = kTagAttachData;
    }
  }
  if (!s.empty() && s != "\r\n") {
    const int64_t size = static_cast<int64_t>(s.size());
    StoreProperty(tag, size, Variant::FromBytes(std::move(s)));
  }
}

std::string TKXEMLFile::TransferDecode(std::string_view text) const {
  return DecodeTransfer(text, nullptr);
}

std::string TKXEMLFile::DecodeTransfer(std::string_view text, std::string* owned) const {
  std::string bytes;
  if (encoding_ == "QUOTED-PRINTABLE") {
    bytes = DecodeQuotedPrintable(text);
  } else if (encoding_ == "BASE64") {
    bytes = DecodeBase64(text);
  } else if (encoding_.empty() || encoding_ == "7BIT" || encoding_ == "8BIT" ||
             encoding_ == "BINARY") {
    if (owned != nullptr) {
      bytes = std::move(*owned);
    } else {
      bytes.assign(text);
    }
  } else {
    return {};  // an encoding we cannot undo gives no body at all
  }
  // A body the UTF-8 decoder rejects keeps its transfer-decoded bytes, as a body in any
  // other charset does, instead of vanishing.
  if (EqualsIgnoringCase(charset_, "UTF-8")) DecodeUtf8ToAnsi(bytes);
  return bytes;
}

}  // namespace kx
