// Header text: raw 8-bit bytes, charsets of encoded words, and the encoded words.
#include "codepage/header_text.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "codepage/codecs.h"
#include "platform/ansi.h"
#include "platform/ascii.h"

namespace kx {

namespace {

constexpr int32_t kUsAsciiCodePage = 20127;

bool IsLinearBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool AllAscii(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::u16string LegacyBytesToText(std::string_view bytes) {
  if (SystemAnsiCodePage() != kCodePageUtf8) return WidenAnsi(bytes);
  return WidenCodePage(bytes, FallbackCodePage());
}

// The charset of an encoded word without its language suffix.
std::string_view CharsetName(std::string_view charset) {
  return charset.substr(0, charset.find('*'));
}

bool IsBase64Letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// The payload of a B word; false when it is not base64. Missing padding is forgiven, as
// mail clients do.
bool DecodeBWord(std::string_view payload, std::string& bytes) {
  std::string clean;
  clean.reserve(payload.size() + 3);
  size_t pads = 0;
  for (char c : payload) {
    if (IsLinearBlank(c)) continue;
    if (c == '=') {
      ++pads;
      continue;
    }
    if (pads > 0 || !IsBase64Letter(c)) return false;
    clean += c;
  }
  if (clean.size() % 4 == 1) return false;
  while (clean.size() % 4 != 0) clean += '=';
  bytes = DecodeBase64(clean);
  return true;
}

// Finds `needle` at or after a position. The answer of the last search is kept, so a
// walk whose positions grow searches the text about once however often it asks.
class ForwardFinder {
 public:
  ForwardFinder(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}
  size_t From(size_t position) {
    if (!searched_ || position < from_ || (found_ != std::string_view::npos && found_ < position)) {
      found_ = text_.find(needle_, position);
      from_ = position;
      searched_ = true;
    }
    return found_;
  }

 private:
  std::string_view text_;
  std::string_view needle_;
  size_t from_ = 0;
  size_t found_ = 0;
  bool searched_ = false;
};

}  // namespace

std::u16string HeaderBytesToText(std::string_view bytes) {
  if (AllAscii(bytes)) return BytesToUnits(bytes);
  Utf8Counts counts;
  std::u16string text = Utf8ToUtf16(bytes, &counts);
  if (counts.bad == 0 || (counts.good > 0 && counts.bad <= counts.good)) return text;
  return LegacyBytesToText(bytes);
}

std::u16string CharsetBytesToText(std::string_view charset, std::string_view bytes) {
  if (bytes.empty()) return {};
  const std::string name(CharsetName(charset));
  const int32_t code_page = CharsetToCodePage(name);
  // Unknown charsets, and us-ascii, which is written over text of every kind, are read as
  // raw header text.
  if (code_page == 0 || code_page == kUsAsciiCodePage) return HeaderBytesToText(bytes);
  if (code_page == static_cast<int32_t>(kCodePageUtf8)) return Utf8ToUtf16(bytes);
  if (!IsConvertibleCodePage(static_cast<uint32_t>(code_page))) return HeaderBytesToText(bytes);
  return WidenCodePage(bytes, static_cast<uint32_t>(code_page));
}

std::u16string DecodeHeaderWords(std::string_view text, const TKXMSGConvertCodepage& hook,
                                 const void* sender) {
  ForwardFinder opener(text, "=?");
  if (opener.From(0) == std::string_view::npos) return HeaderBytesToText(text);
  ForwardFinder question(text, "?");
  ForwardFinder closer(text, "?=");

  std::u16string out;
  // A run of encoded words with only blanks between them, in one charset.
  std::string run_charset;
  std::string run_bytes;
  bool in_run = false;
  const auto flush_run = [&]() {
    if (!in_run) return;
    if (hook && !run_bytes.empty()) {
      hook(sender, run_charset, run_bytes);
      out += WidenAnsi(run_bytes);
    } else {
      out += CharsetBytesToText(run_charset, run_bytes);
    }
    run_bytes.clear();
    in_run = false;
  };

  size_t done = 0;  // text before this is in `out` or in the run
  size_t search = 0;
  for (;;) {
    const size_t open = opener.From(search);
    if (open == std::string_view::npos) break;
    search = open + 2;
    // "=?" charset "?" letter "?" payload "?="
    const size_t mark = question.From(open + 2);
    if (mark == std::string_view::npos) break;
    const std::string_view charset = text.substr(open + 2, mark - open - 2);
    bool blank_in_charset = charset.empty();
    for (char c : charset)
      blank_in_charset = blank_in_charset || static_cast<unsigned char>(c) <= 0x20;
    if (blank_in_charset || mark + 2 >= text.size() || text[mark + 2] != '?') continue;
    const char letter = text[mark + 1];
    const bool base64 = letter == 'B' || letter == 'b';
    if (!base64 && letter != 'Q' && letter != 'q') continue;
    const size_t close = closer.From(mark + 3);
    if (close == std::string_view::npos) break;
    // A payload never holds "=?" (though it may end in "=" just before the "?="): where
    // one shows, this word is broken and the "=?" may open a good one.
    const size_t next_open = opener.From(open + 2);
    if (next_open != std::string_view::npos && next_open + 1 < close) continue;
    const std::string_view payload = text.substr(mark + 3, close - mark - 3);
    std::string bytes;
    if (base64) {
      if (!DecodeBWord(payload, bytes)) continue;
    } else {
      bytes = DecodeQEncoding(payload);
    }

    const std::string_view gap = text.substr(done, open - done);
    bool only_blanks = true;
    for (char c : gap) only_blanks = only_blanks && IsLinearBlank(c);
    const std::string_view name = CharsetName(charset);
    if (!(in_run && only_blanks)) {
      flush_run();
      out += HeaderBytesToText(gap);
    } else if (!EqualsIgnoringAsciiCase(name, run_charset)) {
      flush_run();
    }
    if (!in_run) {
      run_charset.assign(name);
      in_run = true;
    }
    run_bytes += bytes;
    done = close + 2;
    search = done;
  }
  flush_run();
  out += HeaderBytesToText(text.substr(done));
  return out;
}

}  // namespace kx
