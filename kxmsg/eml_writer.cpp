// The EML writer. The message is put together part by part: the text parts and embedded
// messages are encoded first, so that each boundary can be chosen not to occur in what it
// encloses; attachment data is base64-encoded straight into the output as it is written.
#include "kxmsg/eml_writer.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/KXMsgCP.h"
#include "codepage/codecs.h"
#include "codepage/header_encode.h"
#include "codepage/rtf_render.h"
#include "kxmsg/KXMSGCnst.h"
#include "kxmsg/output_writers.h"
#include "kxmsg/rtf_body.h"
#include "kxmsg/tags_internal.h"
#include "kxmsg/tnef_reader.h"
#include "platform/ansi.h"
#include "platform/datetime.h"
#include "platform/exception.h"

namespace kx {

namespace {

// Where the EML reader keeps the Authentication-Warning header (a tag of its own, outside
// any name map).
constexpr uint32_t kTagAuthenticationWarning = 0x8003001F;
constexpr std::string_view kPreamble = "This is a multi-part message in MIME format.";
// Lines of a part written as it is (7bit, 8bit) may hold at most this many characters.
constexpr size_t kMaxLineLength = 998;
// Output is gathered and handed to the stream in pieces of about this size.
constexpr size_t kFlushSize = 1 << 16;
// Seconds from 1601-01-01 (FILETIME) to 1970-01-01.
constexpr int64_t kFileTimeUnixSeconds = 11644473600LL;

// Code pages that shift state between characters: their words cannot be cut between
// characters converted one at a time.
bool IsStatefulCodePage(uint32_t code_page) {
  return (code_page >= 50220 && code_page <= 50229) || code_page == 52936 || code_page == 65000;
}

// Code pages that cannot carry MIME text: wide ones, and UTF-7.
bool IsUnfitForMime(uint32_t code_page) {
  return code_page == 1200 || code_page == 1201 || code_page == 12000 || code_page == 12001 ||
         code_page == 65000;
}

// The charset label under which mail readers decode text exactly as the code page encodes
// it, or "" when they do not agree on one. The Windows code pages of East Asia differ from
// the MIME charsets named after them in a few characters each (the wave dash of Shift_JIS,
// the extensions of ks_c_5601-1987 and big5, GBK under the name gb2312, which readers
// decode strictly), and readers outside Windows know few of the rest of the registry's
// names (x-mac-cyrillic, windows-874): those messages are better sent in UTF-8.
std::string MimeCharsetOf(uint32_t code_page) {
  const bool agreed = (code_page >= 1250 && code_page <= 1258) ||
                      (code_page >= 28591 && code_page <= 28599) || code_page == 28603 ||
                      code_page == 28605 || code_page == 20127 || code_page == 20866 ||
                      code_page == 21866 || code_page == 866 || code_page == 54936;
  return agreed ? CodePageToCharset(static_cast<int32_t>(code_page)) : std::string();
}

// The five bytes that windows-1252 leaves unassigned stand in our table for U+0081,
// U+008D, U+008F, U+0090 and U+009D; other readers have no character for them, so a text
// holding one goes out in UTF-8.
bool FitsCodePage(std::u16string_view text, uint32_t code_page) {
  if (code_page != 1252) return true;
  return std::none_of(text.begin(), text.end(), [](char16_t c) {
    return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
  });
}

// RFC 5322 atext.
bool IsAtext(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) return true;
  return std::u16string_view(u"!#$%&'*+-/=?^_`{|}~").find(c) != std::u16string_view::npos;
}

bool IsDotAtomText(std::u16string_view text) {
  if (text.empty() || text.front() == u'.' || text.back() == u'.') return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'.') {
      if (text[i + 1] == u'.') return false;
    } else if (!IsAtext(text[i])) {
      return false;
    }
  }
  return true;
}

// A message identifier as RFC 5322 has it: "<" dot-atom "@" (dot-atom or "[" text "]") ">".
// Readers stumble over anything else, so other identifiers are not written.
bool IsMessageId(std::u16string_view id) {
  if (id.size() < 5 || id.front() != u'<' || id.back() != u'>') return false;
  id = id.substr(1, id.size() - 2);
  const size_t at = id.find(u'@');
  if (at == std::u16string_view::npos || !IsDotAtomText(id.substr(0, at))) return false;
  const std::u16string_view right = id.substr(at + 1);
  if (right.size() >= 2 && right.front() == u'[' && right.back() == u']') {
    for (char16_t c : right.substr(1, right.size() - 2)) {
      if (c <= u' ' || c >= 0x7F || c == u'[' || c == u']' || c == u'\\') return false;
    }
    return true;
  }
  return IsDotAtomText(right);
}

// The text with every line break (CR LF, CR, LF) made CR LF.
std::string CanonicalLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// True when a text with CR LF breaks can go out as it is: no zero byte, no lone CR or LF,
// no line longer than kMaxLineLength.
bool FitsAsIs(std::string_view text) {
  size_t line = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      if (i + 1 >= text.size() || text[i + 1] != '\n') return false;
      ++i;
      line = 0;
      continue;
    }
    if (c == '\n' || c == '\0' || ++line > kMaxLineLength) return false;
  }
  return true;
}

// The boundary `base`, or `base` with the first numbered suffix ("_1", "_2", ... of a
// fixed width) that none of `contents` holds. Every occurrence of a candidate is an
// occurrence of `base` followed by its suffix, so with n occurrences of `base` one of the
// first n + 1 candidates is free; the search is linear in the contents.
std::string PickBoundary(const std::string& base, const std::vector<std::string_view>& contents) {
  size_t occurrences = 0;
  for (std::string_view content : contents) {
    for (size_t at = content.find(base); at != std::string_view::npos;
         at = content.find(base, at + 1)) {
      ++occurrences;
    }
  }
  if (occurrences == 0) return base;
  const size_t width = std::to_string(occurrences + 1).size();
  std::vector<bool> taken(occurrences + 2, false);
  for (std::string_view content : contents) {
    for (size_t at = content.find(base); at != std::string_view::npos;
         at = content.find(base, at + 1)) {
      const std::string_view tail = content.substr(at + base.size());
      if (tail.size() <= width || tail[0] != '_') continue;
      size_t number = 0;
      bool digits = true;
      for (size_t k = 1; k <= width && digits; ++k) {
        digits = tail[k] >= '0' && tail[k] <= '9';
        number = number * 10 + static_cast<size_t>(tail[k] - '0');
      }
      if (digits && number < taken.size()) taken[number] = true;
    }
  }
  size_t free = 1;
  while (taken[free]) ++free;
  return base + "_" + ZeroPad(static_cast<int>(free), static_cast<int>(width));
}

std::u16string TrimBlanks(std::u16string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  return std::u16string(text.substr(begin, end - begin));
}

// An address that an address header can carry: one "@" with text on both sides, and no
// blank, control character or special in it (characters outside ASCII are let through
// as UTF-8).
bool IsAddrSpec(std::u16string_view address) {
  const size_t at = address.rfind(u'@');
  if (at == std::u16string_view::npos || at == 0 || at + 1 == address.size()) return false;
  for (size_t i = 0; i < address.size(); ++i) {
    const char16_t c = address[i];
    if (c <= u' ' || c == 0x7F) return false;
    if (std::u16string_view(u"()<>[]:;,\\\"").find(c) != std::u16string_view::npos) return false;
    if (c == u'@' && i != at) return false;
  }
  return true;
}


// Characters after the last line break of a header being built.
size_t ColumnAfter(std::string_view text, size_t column) {
  const size_t newline = text.rfind('\n');
  return newline == std::string_view::npos ? column + text.size() : text.size() - newline - 1;
}

// A stream that base64-encodes what is written to it into the writer's output, 57 bytes
// (one line of 76 characters) at a time; the bytes of an unfinished line wait for the
// next write or for Finish.
class TBase64Sink : public TStream {
 public:
  explicit TBase64Sink(std::string& out) : out_(out) {}
  size_t Read(void*, size_t) override { return 0; }
  int64_t Seek(int64_t, SeekOrigin) override { return 0; }
  int64_t Size() const override { return 0; }
  void Write(const void* buffer, size_t count) override {
    std::string_view data(static_cast<const char*>(buffer), count);
    total_ += count;
    if (!pending_.empty()) {
      const size_t take = std::min(data.size(), kLineBytes - pending_.size());
      pending_.append(data.substr(0, take));
      data.remove_prefix(take);
      if (pending_.size() < kLineBytes) return;
      AppendBase64Lines(pending_, out_);
      pending_.clear();
    }
    // Whole lines in slices, so the output grows by about a slice at a time.
    constexpr size_t kSlice = kLineBytes * 1024;
    while (data.size() >= kLineBytes) {
      const size_t take = std::min(kSlice, data.size() / kLineBytes * kLineBytes);
      AppendBase64Lines(data.substr(0, take), out_);
      data.remove_prefix(take);
      if (flush_) flush_();
    }
    pending_.assign(data);
  }
  // How many bytes were written in all.
  uint64_t Total() const { return total_; }
  void Finish() {
    AppendBase64Lines(pending_, out_);
    pending_.clear();
  }
  // Called after each slice, so the writer can pass the output on.
  void OnSlice(std::function<void()> flush) { flush_ = std::move(flush); }

 private:
  static constexpr size_t kLineBytes = 57;
  std::string& out_;
  std::string pending_;
  std::function<void()> flush_;
  uint64_t total_ = 0;
};

class TEmlWriter {
 public:
  TEmlWriter(const TMSGProperties& list, int depth) : list_(list), depth_(depth) {
    ChooseCharset();
  }
  void Write(TStream& stream);

 private:
  // A text part, encoded.
  struct TTextPart {
    std::string media_type;
    std::string charset;
    std::string encoding;
    std::string body;
  };
  // An attachment part: its header lines and either a body written as it is or data to
  // be base64-encoded.
  struct TAttachmentPart {
    std::string headers;
    std::string body;
    bool base64 = false;
    bool eight_bit = false;
    int index = 0;          // the attachment's number (base64 data)
    std::string held_data;  // data already fetched (objects)
    bool data_held = false;
  };

  void ChooseCharset();
  // The bytes of a text in the message charset, or in UTF-8 when the charset cannot hold
  // it; `charset` receives the label.
  std::string EncodeText(std::u16string_view text, std::string& charset) const;
  // The bytes of each character of a header value and the charset of its encoded words.
  void HeaderCharacters(std::u16string_view text, std::vector<std::string>& characters,
                        std::string& charset) const;
  std::string Unstructured(std::u16string_view value, size_t column) const;
  std::string Phrase(std::u16string_view name, size_t column) const;
  std::string MailboxText(const Mailbox& mailbox, size_t column) const;
  std::string AddressHeader(std::string_view name, const MailboxList& mailboxes) const;
  std::string DateHeader() const;

  TTextPart MakeTextPart(std::string media_type, std::u16string_view text) const;
  TTextPart MakeRtfPart(const std::string& rtf) const;
  void AddAttachment(int index);
  std::string AttachmentHeaders(const TMSGProperty& container, int index,
                                const std::string& media_type) const;
  std::string MediaTypeOf(const TMSGProperty& container) const;

  void Out(std::string_view text) {
    out_.append(text);
    if (out_.size() >= kFlushSize) Flush();
  }
  void Flush() {
    if (!out_.empty()) stream_->Write(out_.data(), out_.size());
    out_.clear();
  }
  void WriteTextPart(const TTextPart& part);
  void WriteAttachment(TAttachmentPart& part);

  const TMSGProperties& list_;
  int depth_;
  std::string charset_name_;
  uint32_t code_page_ = kCodePageUtf8;
  const TKXMSGConvertCodepage* hook_ = nullptr;

  std::vector<TTextPart> texts_;
  std::vector<TAttachmentPart> attachments_;
  TStream* stream_ = nullptr;
  std::string out_;
};

void TEmlWriter::ChooseCharset() {
  const int32_t code_page = list_.GetCodePage();
  const std::string label = code_page > 0 ? MimeCharsetOf(static_cast<uint32_t>(code_page)) : "";
  if (!label.empty() && IsConvertibleCodePage(static_cast<uint32_t>(code_page))) {
    charset_name_ = label;
    code_page_ = static_cast<uint32_t>(code_page);
  } else {
    charset_name_ = "utf-8";
    code_page_ = kCodePageUtf8;
  }
  // A host program's conversion for the messages it read, in the message's own charset.
  const TreeOrigin& origin = list_.Origin();
  if (origin.format == MessageFormat::kMsg && origin.convert_hook &&
      code_page_ != kCodePageUtf8) {
    hook_ = &origin.convert_hook;
  }
}

std::string TEmlWriter::EncodeText(std::u16string_view text, std::string& charset) const {
  if (hook_ != nullptr) {
    std::string bytes = NarrowAnsi(text);
    if (!bytes.empty()) (*hook_)(&list_, charset_name_, bytes);
    charset = charset_name_;
    return bytes;
  }
  if (code_page_ != kCodePageUtf8 && FitsCodePage(text, code_page_)) {
    std::string bytes = WideToCodePage(text, static_cast<uint16_t>(code_page_));
    if (CodePageToWide(bytes, static_cast<uint16_t>(code_page_)) == text) {
      charset = charset_name_;
      return bytes;
    }
  }
  charset = "utf-8";
  return EncodeUtf8Text(text);
}

void TEmlWriter::HeaderCharacters(std::u16string_view text, std::vector<std::string>& characters,
                                  std::string& charset) const {
  if (hook_ != nullptr && !IsStatefulCodePage(code_page_)) {
    // The host's conversion, one character at a time, so that words can be cut.
    characters.clear();
    for (size_t i = 0; i < text.size();) {
      const size_t length = (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ? 2 : 1;
      std::string bytes = NarrowAnsi(text.substr(i, length));
      (*hook_)(&list_, charset_name_, bytes);
      characters.push_back(std::move(bytes));
      i += length;
    }
    charset = charset_name_;
    return;
  }
  if (code_page_ != kCodePageUtf8 && !IsStatefulCodePage(code_page_) &&
      FitsCodePage(text, code_page_) && CharacterBytes(text, code_page_, characters)) {
    charset = charset_name_;
    return;
  }
  CharacterBytes(text, kCodePageUtf8, characters);
  charset = "utf-8";
}

std::string TEmlWriter::Unstructured(std::u16string_view value, size_t column) const {
  if (IsPlainHeaderText(value) && column + value.size() <= kMaxLineLength) {
    return NarrowAnsi(value);
  }
  std::vector<std::string> characters;
  std::string charset;
  HeaderCharacters(value, characters, charset);
  return EncodeHeaderWords(characters, charset, column);
}

std::string TEmlWriter::Phrase(std::u16string_view name, size_t column) const {
  if (IsPlainHeaderText(name)) return QuotePhrase(NarrowAnsi(name));
  std::vector<std::string> characters;
  std::string charset;
  HeaderCharacters(name, characters, charset);
  return EncodeHeaderWords(characters, charset, column);
}

std::string TEmlWriter::MailboxText(const Mailbox& mailbox, size_t column) const {
  const std::u16string mail_address = mailbox.MailAddress();
  if (IsAddrSpec(mail_address)) {
    const std::string address = EncodeUtf8Text(mail_address);
    if (mailbox.display_name.empty()) return address;
    return Phrase(mailbox.display_name, column) + " <" + address + ">";
  }
  // An address that no mail program could write to (an Exchange X.500 name, a bare local
  // name): the display name alone, always as one quoted string or encoded words, so that
  // readers take it for a name.
  const std::u16string& name = mailbox.display_name.empty() ? mail_address : mailbox.display_name;
  if (IsPlainHeaderText(name)) {
    std::string quoted = "\"";
    for (char c : NarrowAnsi(name)) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return quoted + "\"";
  }
  return Phrase(name, column);
}

std::string TEmlWriter::AddressHeader(std::string_view name, const MailboxList& mailboxes) const {
  std::string line(name);
  line += ": ";
  size_t column = line.size();
  bool first = true;
  for (const Mailbox& entry : mailboxes) {
    if (entry.Empty()) continue;
    std::string mailbox;
    if (!first) {
      line += ',';
      ++column;
      mailbox = MailboxText(entry, column + 1);
      const size_t first_line = std::min(mailbox.find('\r'), mailbox.size());
      if (column + 1 + first_line > 76) {
        line += "\r\n ";
        column = 1;
        mailbox = MailboxText(entry, column);
      } else {
        line += ' ';
        ++column;
      }
    } else {
      mailbox = MailboxText(entry, column);
    }
    line += mailbox;
    column = ColumnAfter(mailbox, column);
    first = false;
  }
  return line;
}

std::string TEmlWriter::DateHeader() const {
  const TDateTime date = list_.GetMessageDate();
  if (date == 0) return {};
  // The tree holds local time; the zone is the one in force at that instant.
  const uint64_t file_time = LocalDateTimeToFileTime(date);
  const int64_t unix_seconds = static_cast<int64_t>(file_time / 10000000ULL) - kFileTimeUnixSeconds;
  return "Date: " + FormatMailDateInZone(date, LocalOffsetMinutesAt(unix_seconds));
}

TEmlWriter::TTextPart TEmlWriter::MakeTextPart(std::string media_type,
                                               std::u16string_view text) const {
  TTextPart part;
  part.media_type = std::move(media_type);
  part.body = EncodeText(text, part.charset);
  part.encoding = "quoted-printable";
  return part;
}

TEmlWriter::TTextPart TEmlWriter::MakeRtfPart(const std::string& rtf) const {
  // RTF escapes what it holds beyond ASCII; raw 8-bit bytes are in its own code page.
  TTextPart part;
  part.media_type = "text/rtf";
  part.body = rtf;
  part.encoding = "quoted-printable";
  part.charset = "us-ascii";
  if (!IsAscii(rtf)) {
    part.charset = "windows-1252";
    const size_t at = rtf.find("\\ansicpg");
    if (at != std::string::npos && at < 4096) {
      int32_t code_page = 0;
      for (size_t i = at + 8; i < rtf.size() && i < at + 14 && rtf[i] >= '0' && rtf[i] <= '9';
           ++i) {
        code_page = code_page * 10 + (rtf[i] - '0');
      }
      if (code_page > 0 && !IsUnfitForMime(static_cast<uint32_t>(code_page))) {
        part.charset = CodePageToCharset(code_page);
      }
    }
  }
  return part;
}

std::string TEmlWriter::MediaTypeOf(const TMSGProperty& container) const {
  std::u16string type =
      container.SubProperties().GetPropertyAsString(IdKey(kAttachMimeTagId), true, true);
  if (type.empty()) {
    // A part read from an .eml file keeps its Content-Type header.
    const TMSGProperty* header =
        container.SubProperties().FindProperty(kContentTypeTag, false, false);
    if (header != nullptr) type = header->GetValueText();
  }
  std::string media;
  for (char16_t c : TrimBlanks(type.substr(0, type.find(u';')))) {
    if (c <= u' ' || c >= 0x7F ||
        std::u16string_view(u"()<>@,;:\\\"[]?=").find(c) != std::u16string_view::npos) {
      return "application/octet-stream";
    }
    media += static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
  }
  const size_t slash = media.find('/');
  // A multipart needs parts this writer does not have.
  if (slash == std::string::npos || slash == 0 || slash + 1 == media.size() ||
      media.find('/', slash + 1) != std::string::npos || media.starts_with("multipart/")) {
    return "application/octet-stream";
  }
  return media;
}

std::string TEmlWriter::AttachmentHeaders(const TMSGProperty& container, int index,
                                          const std::string& media_type) const {
  std::string headers = "Content-Type: " + media_type;
  headers += FormatWordsParameter("name", WidenAnsi(container.GetAttachmentDisplayName(index)));
  headers += "\r\n";
  std::u16string content_id =
      TrimBlanks(container.SubProperties().GetPropertyAsString(IdKey(kAttachContentIdId), true, true));
  if (content_id.size() >= 2 && content_id.front() == u'<' && content_id.back() == u'>') {
    content_id = content_id.substr(1, content_id.size() - 2);
  }
  if (!content_id.empty() && IsPlainHeaderText(content_id) &&
      content_id.find_first_of(u" <>") == std::u16string::npos) {
    headers += "Content-ID: <" + NarrowAnsi(content_id) + ">\r\n";
  }
  headers += "Content-Disposition: attachment";
  headers += FormatParameter("filename", WidenAnsi(container.GetAttachmentFileName(index)));
  headers += "\r\n";
  return headers;
}

// The message list an attachment holds: the child list of its object (.msg), or nullptr.
const TMSGProperties* EmbeddedList(const TMSGProperty& container) {
  const TMSGProperty* object =
      container.SubProperties().FindProperty(kAttachDataObjectTag, false, true);
  if (object == nullptr || object->SubProperties().Empty()) return nullptr;
  return &object->SubProperties();
}

void TEmlWriter::AddAttachment(int index) {
  const TMSGProperty* container = list_.GetAttachment(index);
  if (container == nullptr) return;
  TAttachmentPart part;
  part.index = index;
  const bool nested_allowed = depth_ + 1 <= kMaxEmlEmbeddingDepth;
  const auto message_part = [&](std::string body, const std::string& type) {
    part.body = CanonicalLineBreaks(body);
    part.eight_bit = !IsAscii(part.body);
    part.headers = AttachmentHeaders(*container, index, type);
    part.headers += part.eight_bit ? "Content-Transfer-Encoding: 8bit\r\n"
                                   : "Content-Transfer-Encoding: 7bit\r\n";
  };
  const auto write_nested = [&](const TMSGProperties& nested) {
    TMemoryStream memory;
    TEmlWriter(nested, depth_ + 1).Write(memory);
    return memory.TakeBytes();
  };

  if (container->HoldsEmbeddedMessage()) {
    const TMSGProperties* nested = EmbeddedList(*container);
    if (nested == nullptr || !nested_allowed) return;
    message_part(write_nested(*nested), "message/rfc822");
    attachments_.push_back(std::move(part));
    return;
  }
  std::string media_type = MediaTypeOf(*container);
  const bool message_type = media_type.starts_with("message/");
  if (container->AttachmentKind() == akOleObject || message_type) {
    TMemoryStream memory;
    list_.SaveAttachmentToStream(index, memory);
    part.held_data = memory.TakeBytes();
    part.data_held = true;
    // A TNEF object is a message in TNEF form (how TNEF embeds one).
    if (part.held_data.starts_with(tnef::kSignatureBytes) && nested_allowed) {
      try {
        TKXTNEFFile tnef;
        TMemoryView view(part.held_data);
        tnef.LoadFromStream(view);
        message_part(write_nested(tnef.Properties()), "message/rfc822");
        part.held_data.clear();
        part.data_held = false;
        attachments_.push_back(std::move(part));
        return;
      } catch (const Exception&) {
        // Not a message after all: its bytes go out as they are.
      }
    }
    if (message_type) {
      // A message kept as its bytes (as the EML reader keeps enclosed messages), or a
      // report in message form (delivery status, disposition notification), goes out as
      // it is when MIME can carry it so: readers parse these types and take no base64
      // for them. Otherwise it goes out as a file.
      const std::string body = CanonicalLineBreaks(part.held_data);
      if (FitsAsIs(body)) {
        message_part(body, media_type);
        part.held_data.clear();
        part.data_held = false;
        attachments_.push_back(std::move(part));
        return;
      }
      media_type = "application/octet-stream";
    }
  }
  part.base64 = true;
  part.headers = AttachmentHeaders(*container, index, media_type);
  part.headers += "Content-Transfer-Encoding: base64\r\n";
  attachments_.push_back(std::move(part));
}

void TEmlWriter::WriteTextPart(const TTextPart& part) {
  Out("Content-Type: " + part.media_type + "; charset=\"" + part.charset + "\"\r\n");
  Out("Content-Transfer-Encoding: " + part.encoding + "\r\n\r\n");
  Out(part.body);
}

void TEmlWriter::WriteAttachment(TAttachmentPart& part) {
  Out(part.headers);
  Out("\r\n");
  if (!part.base64) {
    Out(part.body);
    return;
  }
  TBase64Sink sink(out_);
  sink.OnSlice([this] {
    if (out_.size() >= kFlushSize) Flush();
  });
  if (part.data_held) {
    sink.Write(part.held_data.data(), part.held_data.size());
  } else {
    list_.SaveAttachmentToStream(part.index, sink);
  }
  sink.Finish();
  // The line break of the last line belongs to the delimiter that follows.
  if (sink.Total() > 0 && out_.ends_with("\r\n")) out_.resize(out_.size() - 2);
}

void TEmlWriter::Write(TStream& stream) {
  stream_ = &stream;

  // The bodies. An RTF body without an HTML one also gives the HTML it stands for.
  const std::u16string plain = list_.GetBody();
  const std::string rtf = RtfBodyBytes(list_);
  const std::u16string html = HtmlBodyForMime(list_);
  if (!plain.empty()) texts_.push_back(MakeTextPart("text/plain", plain));
  if (!rtf.empty()) texts_.push_back(MakeRtfPart(rtf));
  if (!html.empty()) texts_.push_back(MakeTextPart("text/html", html));

  const int attachment_count = list_.GetAttachmentCount();
  for (int i = 0; i < attachment_count; ++i) AddAttachment(i);

  const bool mixed = !attachments_.empty();
  const bool alternative = texts_.size() >= 2;
  const bool single = !mixed && !alternative;

  // A single part: 7bit when it is 7-bit text with short lines ending in a line break,
  // else quoted-printable with a soft break at the end, so that nothing is added to it.
  std::string single_encoding;
  if (single) {
    if (texts_.empty()) texts_.push_back(TTextPart{"text/plain", charset_name_, "7bit", ""});
    TTextPart& part = texts_.front();
    if (!part.body.empty()) {
      std::string canonical = CanonicalLineBreaks(part.body);
      if (IsAscii(canonical) && FitsAsIs(canonical) && canonical.ends_with("\r\n")) {
        part.body = std::move(canonical);
        part.encoding = "7bit";
      } else {
        part.body = EncodeQuotedPrintable(part.body, true);
        part.encoding = "quoted-printable";
      }
    } else {
      part.encoding = "7bit";
    }
    single_encoding = part.encoding;
  } else {
    for (TTextPart& part : texts_) part.body = EncodeQuotedPrintable(part.body);
  }

  // Boundaries that nothing they enclose holds.
  std::vector<std::string_view> text_contents;
  for (const TTextPart& part : texts_) text_contents.push_back(part.body);
  std::vector<std::string_view> all_contents = text_contents;
  bool eight_bit = false;
  for (const TAttachmentPart& part : attachments_) {
    all_contents.push_back(part.headers);
    all_contents.push_back(part.body);
    eight_bit = eight_bit || part.eight_bit;
  }
  const std::string outer = PickBoundary(kEmlOuterBoundary, all_contents);
  const std::string inner =
      PickBoundary(std::string(kEmlInnerBoundaryPrefix) + kEmlOuterBoundary, text_contents);

  // The header block.
  // People come from the structured lists, never from display strings: a display name may
  // hold ';' or ','.
  const MailboxList from = list_.GetMailboxes(AddressRole::kFrom);
  Out(AddressHeader("From", from) + "\r\n");
  // A Sender header only where someone sent on behalf of another, and Reply-To only with
  // addresses to reply to: a name alone is no mailbox there.
  if (const MailboxList sender = list_.GetMailboxes(AddressRole::kSender);
      !sender.empty() && !from.empty() && IsAddrSpec(sender.front().MailAddress()) &&
      sender.front().MailAddress() != from.front().MailAddress()) {
    Out(AddressHeader("Sender", sender) + "\r\n");
  }
  MailboxList reply_to = list_.GetMailboxes(AddressRole::kReplyTo);
  std::erase_if(reply_to, [](const Mailbox& m) { return !IsAddrSpec(m.MailAddress()); });
  if (!reply_to.empty()) Out(AddressHeader("Reply-To", reply_to) + "\r\n");
  Out(AddressHeader("To", list_.GetMailboxes(AddressRole::kTo)) + "\r\n");
  for (const auto& [role, header] : {std::pair{AddressRole::kCc, "Cc"}, std::pair{AddressRole::kBcc, "Bcc"}}) {
    if (const MailboxList people = list_.GetMailboxes(role); !people.empty()) {
      Out(AddressHeader(header, people) + "\r\n");
    }
  }
  Out("Subject: " + Unstructured(list_.GetSubject(), 9) + "\r\n");
  if (const std::string date = DateHeader(); !date.empty()) Out(date + "\r\n");
  const std::u16string message_id = TrimBlanks(list_.GetMessageID());
  if (IsMessageId(message_id)) {
    Out("Message-ID: " + NarrowAnsi(message_id) + "\r\n");
  }
  Out("MIME-Version: 1.0\r\n");
  if (single) {
    const TTextPart& part = texts_.front();
    Out("Content-Type: " + part.media_type + ";\r\n              charset=\"" + part.charset +
        "\"\r\n");
    Out("Content-Transfer-Encoding: " + single_encoding + "\r\n");
  } else {
    Out(std::string("Content-Type: ") + (mixed ? "multipart/mixed" : "multipart/alternative") +
        "; boundary=\"" + outer + "\"\r\n");
    Out(eight_bit ? "Content-Transfer-Encoding: 8bit\r\n" : "Content-Transfer-Encoding: 7bit\r\n");
  }
  Out("X-Priority: " + std::to_string(5 - list_.GetPriority() % 128) + "\r\n");
  Out(std::string("X-Mailer: ") + kGeneratorBanner + "\r\n");
  const TMSGProperty* warning = list_.FindProperty(kTagAuthenticationWarning, false, false);
  if (warning != nullptr) {
    const std::u16string text = warning->GetValueText();
    if (!text.empty()) Out("X-Authentication-Warning: " + Unstructured(text, 26) + "\r\n");
  }
  Out("\r\n");

  if (single) {
    Out(texts_.front().body);
    Flush();
    return;
  }
  if (mixed) Out(std::string(kPreamble) + "\r\n");
  // The bodies: under the outer boundary, or (beside attachments) in a nested
  // multipart/alternative.
  const bool nested_alternative = mixed && alternative;
  if (nested_alternative) {
    Out("\r\n--" + outer + "\r\n");
    Out("Content-Type: multipart/alternative;\r\n    \tboundary=\"" + inner + "\"\r\n\r\n");
  }
  const std::string& text_boundary = nested_alternative ? inner : outer;
  for (const TTextPart& part : texts_) {
    Out("\r\n--" + text_boundary + "\r\n");
    WriteTextPart(part);
  }
  if (nested_alternative) Out("\r\n--" + inner + "--\r\n");
  for (TAttachmentPart& part : attachments_) {
    Out("\r\n--" + outer + "\r\n");
    WriteAttachment(part);
  }
  Out("\r\n--" + outer + "--\r\n");
  Flush();
}

}  // namespace

void WriteEmlFormat(const TMSGProperties& tree, TStream& out, const WriteOptions&) {
  TEmlWriter(tree, 0).Write(out);
}

}  // namespace kx
