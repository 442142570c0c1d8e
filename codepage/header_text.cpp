// Header text: raw 8-bit bytes, charsets of encoded words, and the encoded words.
#include "codepage/header_text.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "codepage/codecs.h"
#include "platform/ansi.h"

namespace kx {

namespace {

constexpr uint32_t kUtf8CodePage = 65001;
constexpr uint32_t kLegacyFallbackCodePage = 1252;
constexpr int32_t kUsAsciiCodePage = 20127;
constexpr char16_t kReplacement = u'\uFFFD';

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool IsLinearBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool AllAscii(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::u16string WidenAscii(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  return out;
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) to UTF-16. Each
// broken or cut-short sequence becomes one U+FFFD (its longest well-formed start is taken
// as one piece, as the Unicode standard recommends). Counts the well-formed multi-byte
// sequences and the broken ones.
std::u16string DecodeUtf8Counting(std::string_view bytes, size_t& good, size_t& bad) {
  std::u16string out;
  out.reserve(bytes.size());
  good = bad = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = s[i];
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    int length = 0;
    uint32_t code = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0) {
      out += kReplacement;
      ++bad;
      ++i;
      continue;
    }
    int taken = 1;
    while (taken < length && i + taken < n) {
      const unsigned char next = s[i + taken];
      const unsigned char lo = taken == 1 ? low : 0x80;
      const unsigned char hi = taken == 1 ? high : 0xBF;
      if (next < lo || next > hi) break;
      code = (code << 6) | (next & 0x3F);
      ++taken;
    }
    i += taken;
    if (taken < length) {
      out += kReplacement;
      ++bad;
      continue;
    }
    ++good;
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

// Bytes of a single-byte or iconv code page, zero bytes kept (the platform conversion
// ends at the first one).
std::u16string CodePageBytesToText(std::string_view bytes, uint16_t code_page, bool& known) {
  std::u16string out;
  known = true;
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t zero = bytes.find('\0', start);
    if (zero == std::string_view::npos) zero = bytes.size();
    const std::string_view piece = bytes.substr(start, zero - start);
    if (!piece.empty()) {
      const std::u16string text = CodePageToWide(piece, code_page);
      if (text.empty()) {
        known = false;
        return {};
      }
      out += text;
    }
    if (zero == bytes.size()) break;
    out += u'\0';
    start = zero + 1;
  }
  return out;
}

std::u16string LegacyBytesToText(std::string_view bytes) {
  if (SystemAnsiCodePage() != kUtf8CodePage) return WidenAnsi(bytes);
  bool known = false;
  return CodePageBytesToText(bytes, kLegacyFallbackCodePage, known);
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
  if (AllAscii(bytes)) return WidenAscii(bytes);
  size_t good = 0, bad = 0;
  std::u16string text = DecodeUtf8Counting(bytes, good, bad);
  if (bad == 0 || (good > 0 && bad <= good)) return text;
  return LegacyBytesToText(bytes);
}

std::u16string CharsetBytesToText(std::string_view charset, std::string_view bytes) {
  if (bytes.empty()) return {};
  const std::string name(CharsetName(charset));
  const int32_t code_page = CharsetToCodePage(name);
  // Unknown charsets, and us-ascii, which is written over text of every kind, are read as
  // raw header text.
  if (code_page == 0 || code_page == kUsAsciiCodePage) return HeaderBytesToText(bytes);
  if (code_page == static_cast<int32_t>(kUtf8CodePage)) {
    size_t good = 0, bad = 0;
    return DecodeUtf8Counting(bytes, good, bad);
  }
  bool known = false;
  std::u16string text = CodePageBytesToText(bytes, static_cast<uint16_t>(code_page), known);
  if (!known) return HeaderBytesToText(bytes);
  return text;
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
    } else if (!EqualsIgnoringCase(name, run_charset)) {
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
