// TKXEMLFile: the message's structure (multipart bodies, parts, single bodies), transfer
// decoding, the charsets of text bodies and the folding of text parts into the message.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "codepage/KXMsgCP.h"
#include "codepage/codecs.h"
#include "kxmsg/category.h"
#include "kxmsg/content_kind.h"
#include "kxmsg/eml_reader.h"
#include "kxmsg/limits.h"
#include "kxmsg/tags_internal.h"
#include "platform/ansi.h"
#include "platform/ascii.h"
#include "platform/buffer.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "platform/thread_memo.h"

namespace kx {

namespace {

// The three bodies that text parts hand up to the message.
enum BodyKind { kPlain = 0, kHtml = 1, kRtf = 2 };

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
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
  if (tag == kBodyTag || tag == kBodyWTag) return kPlain;
  if (PropertyIDOf(tag) == kBodyHtmlId) return kHtml;
  if (PropertyIDOf(tag) == kCompressedRtfId) return kRtf;
  return -1;
}

// The node whose text the list's body accessor of that kind returns (GetBody,
// GetHTMLBody, GetRTFBody: the message's own level, which below the root list includes
// the child lists), or nullptr when that text is empty.
const TMSGProperty* BodyNode(const TMSGProperties& list, int kind) {
  const bool recursive = !list.IsTopLevel();
  if (kind == kPlain) {
    for (uint32_t tag : {kBodyWTag, kBodyTag}) {
      const TMSGProperty* node = list.FindProperty(tag, false, recursive);
      if (node != nullptr && !ValueTextEmpty(node->Value())) return node;
    }
    return nullptr;
  }
  const TMSGProperty* node =
      list.FindProperty(IdKey(kind == kHtml ? kBodyHtmlId : kCompressedRtfId), true, recursive);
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

// A header of a message held in `message` (its first header block only), unfolded, or
// empty. For the name of an enclosed message: a walk over its header lines, no more.
std::string HeaderOf(std::string_view message, std::string_view name) {
  std::string value;
  bool in_value = false;
  size_t pos = 0;
  while (pos < message.size()) {
    size_t eol = message.find_first_of("\r\n", pos);
    if (eol == std::string_view::npos) eol = message.size();
    const std::string_view line = message.substr(pos, eol - pos);
    pos = eol + (message.compare(eol, 2, "\r\n") == 0 ? 2 : 1);
    if (line.empty()) break;  // the end of the header block
    if (line[0] == ' ' || line[0] == '\t') {
      if (in_value) value.append(line);
      continue;
    }
    if (in_value) break;
    if (line.size() > name.size() && line[name.size()] == ':' &&
        EqualsIgnoringCase(line.substr(0, name.size()), name)) {
      value.assign(line.substr(name.size() + 1));
      in_value = true;
    }
  }
  return value;
}

// Bytes of a code page to the library's 8-bit text. The platform conversion stops at a
// zero byte, so the text is converted piece by piece around them.
bool CodePageToAnsi(std::string& bytes, uint16_t code_page) {
  std::u16string wide;
  size_t pos = 0;
  while (pos <= bytes.size()) {
    size_t zero = bytes.find('\0', pos);
    if (zero == std::string::npos) zero = bytes.size();
    if (zero > pos) {
      const std::u16string piece =
          CodePageToWide(std::string_view(bytes).substr(pos, zero - pos), code_page);
      if (piece.empty()) return false;  // a code page this platform cannot convert
      wide += piece;
    }
    if (zero < bytes.size()) wide += u'\0';
    pos = zero + 1;
  }
  bytes = NarrowAnsi(wide);
  return true;
}

// A code page of one byte a character and no shift states, as a table: each byte's
// character written as UTF-8 (up to three bytes, padded to four).
struct TSingleByteTable {
  char utf8[256][4];
  uint8_t utf8_size[256];
  bool ascii_kept;  // every byte below 0x80 stands for itself
};

// The common Western, Central and Eastern European, Cyrillic, Greek, Turkish, Baltic and
// Thai code pages, which are all of that kind.
bool IsSingleByteCodePage(uint16_t code_page) {
  switch (code_page) {
    case 437:
    case 737:
    case 775:
    case 850:
    case 852:
    case 855:
    case 857:
    case 858:
    case 866:
    case 874:
    case 20866:
    case 21866:
      return true;
    default:
      return (code_page >= 1250 && code_page <= 1258) || (code_page >= 28591 && code_page <= 28606);
  }
}

std::unique_ptr<TSingleByteTable> MakeSingleByteTable(uint16_t code_page) {
  std::string all(255, '\0');
  for (int byte = 1; byte < 256; ++byte) all[byte - 1] = static_cast<char>(byte);
  const std::u16string wide = CodePageToWide(all, code_page);
  if (wide.size() != all.size()) return nullptr;
  auto table = std::make_unique<TSingleByteTable>();
  table->utf8[0][0] = '\0';
  table->utf8_size[0] = 1;
  table->ascii_kept = true;
  for (int byte = 1; byte < 256; ++byte) {
    const char16_t c = wide[byte - 1];
    if (c >= 0xD800 && c <= 0xDFFF) return nullptr;
    if (byte < 0x80 && c != byte) table->ascii_kept = false;
    char* out = table->utf8[byte];
    if (c < 0x80) {
      out[0] = static_cast<char>(c);
      table->utf8_size[byte] = 1;
    } else if (c < 0x800) {
      out[0] = static_cast<char>(0xC0 | (c >> 6));
      out[1] = static_cast<char>(0x80 | (c & 0x3F));
      table->utf8_size[byte] = 2;
    } else {
      out[0] = static_cast<char>(0xE0 | (c >> 12));
      out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (c & 0x3F));
      table->utf8_size[byte] = 3;
    }
  }
  return table;
}

// The table of a code page of that kind, made once from what CodePageToWide makes of its
// bytes, so that a text converts through it exactly as through CodePageToWide; nullptr for
// every other code page, and for one the platform does not convert a character a byte.
const TSingleByteTable* SingleByteTableOf(uint16_t code_page) {
  if (!IsSingleByteCodePage(code_page)) return nullptr;
  // Threads reading side by side take the shared lock only for a page new to them.
  thread_local detail::ThreadMemo<uint16_t, const TSingleByteTable*> memo;
  if (const TSingleByteTable* const* table = memo.Find(code_page)) return *table;
  static std::mutex mutex;
  static std::unordered_map<uint16_t, std::unique_ptr<TSingleByteTable>> tables;
  const TSingleByteTable* table = nullptr;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    auto [it, added] = tables.try_emplace(code_page);
    if (added) it->second = MakeSingleByteTable(code_page);
    table = it->second.get();
  }
  memo.Remember(code_page, table);
  return table;
}

// Bytes of a single-byte code page to UTF-8 through its table, without a UTF-16 text
// between: the length first, then every byte's sequence.
void SingleByteToUtf8(std::string& bytes, const TSingleByteTable& table) {
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t total = 0;
  for (size_t i = 0; i < n; ++i) total += table.utf8_size[src[i]];
  // Every sequence is stored as a whole word; three bytes of room take the last one.
  std::string out = MakeByteBuffer(total + 3);
  char* dst = out.data();
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(dst, table.utf8[src[i]], 4);
    dst += table.utf8_size[src[i]];
  }
  out.resize(total);
  bytes = std::move(out);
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

void TKXEMLFile::FoldTextPart(TMSGProperty& container, TMSGProperties& list, FoldState& state) {
  target_ = &list;
  const TMSGProperties& part = container.SubProperties();
  static constexpr uint32_t kFoldTags[3] = {kBodyTag, kBodyHtmlTag, kCompressedRtfTag};
  for (int kind : {kPlain, kHtml, kRtf}) {
    if (state.ListHasBody(*this, kind)) continue;
    const TMSGProperty* node = BodyNode(part, kind);
    if (node == nullptr) continue;
    // The charset the message's text came in becomes its Internet code page, as MIME
    // gateways record it: the part's own code page is the part's, not the message's.
    if (kind != kRtf && list.FindProperty(kMessageCodePageTag, false, false) == nullptr &&
        list.FindProperty(kInternetCodePageTag, false, false) == nullptr) {
      if (const TMSGProperty* charset = part.FindProperty(kMessageCodePageTag, false, false);
          charset != nullptr && charset->Value().Kind() == VarKind::kInt &&
          charset->Value().ToInt() > 0) {
        StoreProperty(kInternetCodePageTag, 4, Variant::FromInt(charset->Value().ToInt()));
      }
    }
    std::string bytes = BodyBytes(*node, kind);
    const int64_t size = static_cast<int64_t>(bytes.size());
    StoreProperty(kFoldTags[kind], size, Variant::FromBytes(std::move(bytes)));
  }
}

// --- Structure ---------------------------------------------------------------------------

void TKXEMLFile::LoadFromStream(TStream& stream) {
  TKXMessage::LoadFromStream(stream);
  LoadBytes(stream.ReadRest(), {});
}

void TKXEMLFile::LoadBytes(std::string bytes, const std::string& file_name) {
  // Binary content without a header field (a PDF document, an .msg file, UTF-16 text) is
  // refused even when this reader was asked for by name: read as MIME it would only be a
  // body of bytes. Text without headers is still read, as a body.
  if (const content::Kind* refused = content::NotMimeText(bytes)) {
    throw Exception(content::ErrorText(*refused, file_name));
  }
  lines_.Assign(std::move(bytes));
  TMSGProperties& root = Properties();
  FoldState fold(root);
  fold_ = &fold;
  struct Release {
    TKXEMLFile* reader;
    ~Release() { reader->fold_ = nullptr; }
  } release{this};

  TCursor cursor;
  ReadHeaders(cursor.line, root);
  const TPartHeaders headers = headers_;
  const TPartKind kind = KindOf(headers);
  if (kind == TPartKind::kMultipart) {
    ReadMultipart(cursor, headers, root);
    target_ = &root;
    return;
  }
  const std::string_view content = ReadContent(cursor);
  if (kind == TPartKind::kData || kind == TPartKind::kEnclosedMessage) {
    // A message that is one document (an image, a PDF, a TNEF object, a message) holds
    // it as its attachment; the names the header block gave move into its container.
    TMSGProperty* container = root.AddItem();
    container->SetTagID(kAttachmentTag);
    for (uint32_t tag :
         {kAttachFileNameTag, kAttachLongFileNameTag, kRenderingPositionTag, kAttachFlagsTag}) {
      while (TMSGProperty* node = root.FindProperty(tag, false, false)) {
        container->SubProperties().AddItem()->Assign(*node);
        root.Delete(node->Index());
      }
    }
    StoreContent(content, headers, kind, container->SubProperties());
  } else {
    StoreContent(content, headers, kind, root);
  }
  target_ = &root;
}

TKXEMLFile::TPartKind TKXEMLFile::KindOf(const TPartHeaders& headers) const {
  const std::string& type = headers.media_type;
  if (type.empty() && headers.in_digest) return TPartKind::kEnclosedMessage;
  // A part is an attachment when it says so or names a file. A whole message that is
  // one text is its body unless it says it is an attachment.
  // A Content-Type that names no type but a file is a file of an unknown type.
  const bool named = !headers.disposition_name.empty() || !headers.type_name.empty();
  const bool unusable_type = !type.empty() && type.find('/') == std::string::npos;
  const bool attached = headers.disposition == TDisposition::kAttachment ||
                        (named && (!headers.whole_message || unusable_type));
  // A multipart without a boundary cannot be cut into parts: it is read as text, as
  // Content-Type without a usable type is.
  const bool no_boundary = type.starts_with("multipart/") && headers.boundary.empty();
  // No Content-Type, or one that names no type, is plain text.
  if (no_boundary || type.empty() || type.find('/') == std::string::npos || type == "text/plain") {
    return attached ? TPartKind::kData : TPartKind::kPlainBody;
  }
  if (type == "text/html") return attached ? TPartKind::kData : TPartKind::kHtmlBody;
  if (type == "text/rtf") return attached ? TPartKind::kData : TPartKind::kRtfBody;
  if (type == "application/smil") return attached ? TPartKind::kData : TPartKind::kPlainBody;
  if (type.starts_with("multipart/")) {
    // Multiparts nested deeper than the stack allows are read as plain parts.
    if (boundaries_.size() < static_cast<size_t>(limits::kMaxMimeDepth)) {
      return TPartKind::kMultipart;
    }
    return TPartKind::kData;
  }
  if (type == "message/rfc822" || type == "message/global") return TPartKind::kEnclosedMessage;
  return TPartKind::kData;
}

void TKXEMLFile::ReadMultipart(TCursor& cursor, const TPartHeaders& headers, TMSGProperties& list) {
  const std::string& boundary = headers.boundary;
  const bool digest = headers.media_type == "multipart/digest";
  PushBoundary(boundary);
  // The preamble is not stored.
  SkipToBoundaryLine(cursor);
  bool closed = false;
  const size_t count = lines_.size();
  while (cursor.line < count) {
    std::string_view owner;
    const TLineKind kind = StackLineKind(lines_.Read(cursor.line), &owner);
    // A line of an enclosing multipart ends this one without its closing line; it is
    // left for that multipart.
    if (owner != boundary) break;
    ++cursor.line;
    if (kind == TLineKind::kClosing) {
      closed = true;
      break;
    }
    ReadPart(cursor, list, digest);
  }
  RemoveTopBoundary();
  if (!closed) {
    Warn(cursor.line < count ? "line " + std::to_string(cursor.line + 1) : "end of file",
         "the multipart with boundary \"" + boundary + "\" ends without its closing line");
  }
  // The epilogue runs to the next line of an enclosing multipart and is not stored.
  if (closed) SkipToBoundaryLine(cursor);
}

void TKXEMLFile::ReadPart(TCursor& cursor, TMSGProperties& list, bool in_digest) {
  TMSGProperty* container = list.AddItem();
  container->SetTagID(kAttachmentTag);
  next_in_digest_ = in_digest;
  ReadHeaders(cursor.line, container->SubProperties());
  // The part's own copy: a nested multipart reads further header blocks.
  const TPartHeaders headers = headers_;
  const TPartKind kind = KindOf(headers);
  if (kind == TPartKind::kMultipart) {
    // Its parts go into the same list, after its own container.
    ReadMultipart(cursor, headers, list);
  } else {
    StoreContent(ReadContent(cursor), headers, kind, container->SubProperties());
  }
  target_ = &list;
  if ((kind == TPartKind::kPlainBody || kind == TPartKind::kHtmlBody ||
       kind == TPartKind::kRtfBody) &&
      fold_ != nullptr) {
    FoldTextPart(*container, list, *fold_);
  }
}

size_t TKXEMLFile::FindBoundaryLine(size_t line) {
  if (line >= lines_.size()) return lines_.size();
  return lines_.Find(
      line, [this](unsigned char first) { return MayStartBoundaryLine(first); },
      [this](std::string_view text) { return StackLineKind(text) != TLineKind::kText; });
}

void TKXEMLFile::SkipToBoundaryLine(TCursor& cursor) {
  cursor.line = boundaries_.empty() ? lines_.size() : FindBoundaryLine(cursor.line);
}

std::string_view TKXEMLFile::ReadContent(TCursor& cursor) {
  const size_t count = lines_.size();
  const std::string& bytes = lines_.Bytes();
  if (cursor.line >= count) return {};
  const size_t begin = static_cast<size_t>(lines_.Read(cursor.line).data() - bytes.data());
  if (boundaries_.empty()) {
    cursor.line = count;
    return std::string_view(bytes).substr(begin);
  }
  const size_t first = cursor.line;
  cursor.line = FindBoundaryLine(first);
  // No boundary line follows: the content runs to the end of the file.
  if (cursor.line == count) return std::string_view(bytes).substr(begin);
  // The line break before a boundary line belongs to that line, not to the content.
  const size_t end = cursor.line == first ? begin : lines_.EndBefore(cursor.line);
  return std::string_view(bytes).substr(begin, end - begin);
}

void TKXEMLFile::StoreContent(std::string_view content, const TPartHeaders& headers, TPartKind kind,
                              TMSGProperties& list) {
  target_ = &list;
  std::string bytes = DecodeContent(content, headers.encoding);
  uint32_t tag = kAttachDataBinTag;
  switch (kind) {
    case TPartKind::kPlainBody:
    case TPartKind::kHtmlBody:
      ConvertBody(headers.charset, bytes);
      tag = kind == TPartKind::kPlainBody ? kBodyTag : kBodyHtmlTag;
      break;
    case TPartKind::kRtfBody:
      tag = kCompressedRtfTag;
      break;
    case TPartKind::kEnclosedMessage:
      // Mail programs show an enclosed message by its subject; no file name is made up.
      if (headers.disposition_name.empty() && headers.type_name.empty()) {
        const std::string subject = HeaderOf(bytes, "Subject");
        if (!subject.empty()) {
          std::u16string name = DecodeWords(StripQuotes(subject));
          if (!name.empty()) {
            const auto size = static_cast<int64_t>(name.size());
            StoreProperty(kDisplayNameTag, size, Variant::FromText(std::move(name)));
          }
        }
      }
      break;
    default:
      break;
  }
  if (tag != kAttachDataBinTag && (bytes.empty() || bytes == "\r\n")) return;
  // Attachment data is stored even when empty: an empty file is still a file.
  const auto size = static_cast<int64_t>(bytes.size());
  StoreProperty(tag, size, Variant::FromBytes(std::move(bytes)));
}

std::string TKXEMLFile::TransferDecode(std::string_view text) const {
  return DecodeContent(text, headers_.encoding);
}

std::string TKXEMLFile::DecodeContent(std::string_view content, const std::string& encoding) const {
  if (encoding == "BASE64") return DecodeBase64Body(content);
  if (encoding == "QUOTED-PRINTABLE") return DecodeQuotedPrintableBody(content);
  if (encoding == "X-UUENCODE" || encoding == "UUENCODE" || encoding == "X-UUE") {
    return DecodeUuencode(content);
  }
  // 7bit, 8bit, binary, and encodings we do not know: the bytes as they were sent.
  return std::string(content);
}

void TKXEMLFile::ConvertBody(const std::string& charset, std::string& bytes) const {
  if (bytes.empty()) return;
  const bool utf8 = EqualsIgnoringCase(charset, "UTF-8") || EqualsIgnoringCase(charset, "UTF8");
  if (OnConvertCodepage && !utf8) {
    OnConvertCodepage(this, charset, bytes);
    return;
  }
  int32_t code_page = utf8 ? 65001 : charset.empty() ? 0 : CharsetToCodePage(charset);
  if (code_page == 0 || code_page == 20127 || code_page == 65001) {
    // UTF-8, ASCII or a charset unknown here: ASCII stays as it is, valid UTF-8 is read
    // as UTF-8, and anything else as windows-1252, as mail programs do.
    if (code_page != 65001 && IsAscii(bytes)) return;
    if (DecodeUtf8ToAnsi(bytes)) return;
    code_page = 1252;
  }
  // Latin-1 is read as its superset windows-1252, as mail programs do.
  if (code_page == 28591) code_page = 1252;
  if (code_page < 0 || code_page > 0xFFFF) return;
  if (static_cast<uint32_t>(code_page) == SystemAnsiCodePage()) return;  // already so
  // Single-byte code pages go straight to UTF-8 through a table, without a UTF-16 text
  // between.
  const auto page = static_cast<uint16_t>(code_page);
  if (SystemAnsiCodePage() == kCodePageUtf8) {
    if (const TSingleByteTable* table = SingleByteTableOf(page)) {
      if (table->ascii_kept && IsAscii(bytes)) return;
      SingleByteToUtf8(bytes, *table);
      return;
    }
  }
  CodePageToAnsi(bytes, page);
}

}  // namespace kx
