#include "kxmsg/content_kind.h"

#include <algorithm>

#include "kxmsg/tags_internal.h"

namespace kx::content {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view kNotMail = ", not a mail message";
// Said by the .eml reader when asked to read a file of one of the other two formats.
constexpr std::string_view kNotMime = ", not MIME text";
constexpr std::string_view kUtf16 = ": mail in UTF-16 is not read (save it as UTF-8)";
constexpr std::string_view kUtf32 = ": mail in UTF-32 is not read (save it as UTF-8)";

// Tested in this order, so a longer signature comes before a shorter one it starts with,
// and before the header field: `{"a": 1}` is JSON data, though `{"a"` would pass for a
// field name. Only signatures that make the kind certain. The first two rows are the
// formats read here (KindOf gives them).
const Kind kSignatures[] = {
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, MessageFormat::kMsg, "an Outlook message (.msg)",
     kNotMime, false},
    {tnef::kSignatureBytes, MessageFormat::kTnef, "a TNEF stream (winmail.dat)", kNotMime, false},
    {"%PDF-"sv, std::nullopt, "a PDF document", kNotMail, true},
    // The header of a .pst or .ost file.
    {"!BDN"sv, std::nullopt, "an Outlook archive (.pst)", kNotMail, true},
    // A local file header; the end record alone (an empty archive); a spanned archive.
    {"PK\x03\x04"sv, std::nullopt, "a ZIP archive", kNotMail, true},
    {"PK\x05\x06"sv, std::nullopt, "a ZIP archive", kNotMail, true},
    {"PK\x07\x08"sv, std::nullopt, "a ZIP archive", kNotMail, true},
    {"7z\xBC\xAF\x27\x1C"sv, std::nullopt, "a 7-Zip archive", kNotMail, true},
    {"Rar!\x1A\x07"sv, std::nullopt, "a RAR archive", kNotMail, true},
    {"\x1F\x8B"sv, std::nullopt, "gzip-compressed data", kNotMail, true},
    {"\x89PNG\r\n\x1A\n"sv, std::nullopt, "a PNG image", kNotMail, true},
    {"\xFF\xD8\xFF"sv, std::nullopt, "a JPEG image", kNotMail, true},
    {"GIF87a"sv, std::nullopt, "a GIF image", kNotMail, true},
    {"GIF89a"sv, std::nullopt, "a GIF image", kNotMail, true},
    {"\177ELF"sv, std::nullopt, "an ELF program or library", kNotMail, true},
    // Byte-order marks of text in 16 or 32 bits a character. Read as 8-bit text, such a
    // message is half NUL bytes or more.
    {"\xFF\xFE\x00\x00"sv, std::nullopt, "UTF-32 text", kUtf32, true},
    {"\x00\x00\xFE\xFF"sv, std::nullopt, "UTF-32 text", kUtf32, true},
    {"\xFF\xFE"sv, std::nullopt, "UTF-16 text", kUtf16, true},
    {"\xFE\xFF"sv, std::nullopt, "UTF-16 text", kUtf16, true},
    // Text kinds: the .eml reader still reads them when asked.
    {"{\\rtf"sv, std::nullopt, "an RTF document", kNotMail, false},
    {"{\""sv, std::nullopt, "JSON data", kNotMail, false},
    {"[{\""sv, std::nullopt, "JSON data", kNotMail, false},
};

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The lines of a text, cut as the .eml reader cuts them: at CR, at LF or at CR LF.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}
  bool Next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    const size_t end = text_.find_first_of("\r\n", at_);
    if (end == std::string_view::npos) {
      line = text_.substr(at_);
      at_ = text_.size();
      return true;
    }
    line = text_.substr(at_, end - at_);
    at_ = end + (text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n' ? 2 : 1);
    return true;
  }
  // The text after the lines Next gave.
  std::string_view Rest() const { return text_.substr(at_); }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsBlankLine(std::string_view line) { return std::all_of(line.begin(), line.end(), IsBlank); }

std::string_view WithoutLeadingBlanks(std::string_view line) {
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  return line;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Takes the first three letters off `text` when they are one of the words of `words`.
bool TakeWord(std::string_view& text, std::string_view words) {
  if (text.size() < 3) return false;
  for (size_t i = 0; i + 3 <= words.size(); i += 3) {
    if (text.substr(0, 3) == words.substr(i, 3)) {
      text.remove_prefix(3);
      return true;
    }
  }
  return false;
}

// The line that starts a message in an mbox mailbox, written the way mail programs write
// it: "From " and the envelope sender, then the date as "Www Mmm dd hh:mm". A line of a
// message's text that starts with "From " rarely goes on like that, so two of them in a
// file mean a mailbox, not one message with a line that begins with the word.
bool IsMboxSeparator(std::string_view line) {
  if (!line.starts_with("From ")) return false;
  line.remove_prefix(5);
  const size_t sender = std::min(line.find_first_of(" \t"), line.size());
  if (sender == 0) return false;
  line.remove_prefix(sender);
  if (line.empty() || !IsBlank(line.front())) return false;
  line = WithoutLeadingBlanks(line);
  if (!TakeWord(line, "MonTueWedThuFriSatSun") || !line.starts_with(' ')) return false;
  line.remove_prefix(1);
  if (!TakeWord(line, "JanFebMarAprMayJunJulAugSepOctNovDec")) return false;
  if (line.empty() || line.front() != ' ') return false;
  line = WithoutLeadingBlanks(line);
  size_t digits = 0;
  while (digits < line.size() && digits < 2 && IsDigit(line[digits])) ++digits;
  if (digits == 0) return false;
  line.remove_prefix(digits);
  // " hh:mm"
  return line.size() >= 6 && line[0] == ' ' && IsDigit(line[1]) && IsDigit(line[2]) &&
         line[3] == ':' && IsDigit(line[4]) && IsDigit(line[5]);
}

// True when a line starts at `at` of `text` and the line before it is empty (the text's
// first line counts as one that an empty line precedes only when it is empty itself).
bool AfterEmptyLine(std::string_view text, size_t at) {
  if (at == 0) return false;
  size_t end = at;  // where the line break before the line begins
  if (text[end - 1] == '\n') {
    --end;
    if (end > 0 && text[end - 1] == '\r') --end;
  } else if (text[end - 1] == '\r') {
    --end;
  } else {
    return false;
  }
  return end == 0 || text[end - 1] == '\n' || text[end - 1] == '\r';
}

// True when another message of a mailbox starts in `text` (the lines after the first
// "From " line): a separator line after an empty line. Searched for by its first word, so
// that a long message costs one pass of a byte search.
bool HoldsAnotherMessage(std::string_view text) {
  for (size_t at = text.find("From "); at != std::string_view::npos;
       at = text.find("From ", at + 1)) {
    if (!AfterEmptyLine(text, at)) continue;
    const size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    if (IsMboxSeparator(text.substr(at, end - at))) return true;
  }
  return false;
}

}  // namespace

const Kind kMimeMessage{{}, MessageFormat::kEml, "MIME text", {}, false};
const Kind kMboxMailbox{{}, std::nullopt, "an mbox mailbox", ", not a single mail message", false};
const Kind kEmptyFile{{}, std::nullopt, "an empty file", kNotMail, false};
const Kind kUnknownText{{}, std::nullopt, {}, {}, false};
const Kind kUnknownBinary{{}, std::nullopt, {}, {}, true};

const Kind& KindOf(MessageFormat format) {
  switch (format) {
    case MessageFormat::kMsg:
      return kSignatures[0];
    case MessageFormat::kTnef:
      return kSignatures[1];
    case MessageFormat::kEml:
      break;
  }
  return kMimeMessage;
}

bool IsHeaderField(std::string_view line) {
  size_t i = 0;
  while (i < line.size()) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x21 || c > 0x7E || c == ':') break;
    ++i;
  }
  if (i == 0) return false;
  while (i < line.size() && IsBlank(line[i])) ++i;
  return i < line.size() && line[i] == ':';
}

const Kind& Judge(std::string_view bytes) {
  if (bytes.size() > kHeadSize) bytes = bytes.substr(0, kHeadSize);
  if (bytes.empty()) return kEmptyFile;
  for (const Kind& kind : kSignatures) {
    if (bytes.starts_with(kind.signature)) return kind;
  }
  std::string_view text = bytes;
  if (text.starts_with(kUtf8Mark)) text.remove_prefix(kUtf8Mark.size());
  LineCursor lines(text);
  std::string_view line;
  bool more = lines.Next(line);
  while (more && IsBlankLine(line)) more = lines.Next(line);
  // "From " and no colon after the word: the line a mailbox puts before each message.
  // "From :" is the obsolete form of the header field.
  if (more && line.starts_with("From ") && !IsHeaderField(line)) {
    if (HoldsAnotherMessage(lines.Rest())) return kMboxMailbox;
    more = lines.Next(line);
  }
  // A first header field folded onto nothing (it starts with a blank) is still one.
  if (more && IsHeaderField(WithoutLeadingBlanks(line))) return kMimeMessage;
  return bytes.find('\0') == std::string_view::npos ? kUnknownText : kUnknownBinary;
}

const Kind* NotMimeText(std::string_view bytes) {
  const Kind& kind = Judge(bytes);
  if (&kind == &kMimeMessage) return nullptr;
  const std::string_view head = bytes.substr(0, std::min(bytes.size(), kHeadSize));
  if (kind.binary || head.find('\0') != std::string_view::npos) return &kind;
  return nullptr;
}

std::string ErrorText(const Kind& kind, const std::string& file_name) {
  std::string text = file_name.empty() ? "The content is " : "File " + file_name + " is ";
  if (kind.looks_like.empty() || kind.format == MessageFormat::kEml) {
    return text + "not a mail message";
  }
  text.append(kind.looks_like);
  text.append(kind.verdict);
  return text;
}

}  // namespace kx::content
