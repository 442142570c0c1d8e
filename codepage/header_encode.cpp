// Header text for writing: encoded words, phrases and parameters.
#include "codepage/header_encode.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "codepage/KXMsgCP.h"
#include "platform/ansi.h"

namespace kx {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
// The longest encoded word and the longest line that holds one.
constexpr size_t kMaxWord = 75;
constexpr size_t kMaxLine = 76;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Characters that a Q word may carry as they are anywhere, phrases included.
constexpr std::array<bool, 256> MakeQSafe() {
  std::array<bool, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (char c : {'!', '*', '+', '-', '/'}) t[static_cast<unsigned char>(c)] = true;
  return t;
}
constexpr std::array<bool, 256> kQSafe = MakeQSafe();

// RFC 5322 atext.
bool IsAtext(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// The length AppendQ will write for these bytes, so both must treat the same bytes as safe: 1 for
// a safe byte or a blank (written "_"), 3 for an escape. The two UTF-8 bytes of "é" count 6.
size_t QWidth(std::string_view bytes) {
  size_t width = 0;
  for (char c : bytes) width += (kQSafe[static_cast<unsigned char>(c)] || c == ' ') ? 1 : 3;
  return width;
}

// Padding rounds up to whole groups of four: 3 bytes take 4 characters, 4 bytes take 8.
size_t BWidth(size_t byte_count) { return 4 * ((byte_count + 2) / 3); }

void AppendQ(std::string_view bytes, std::string& out) {
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out += '_';
    } else if (kQSafe[c]) {
      out += ch;
    } else {
      out += '=';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 0x0F];
    }
  }
}

// Writes no line breaks, since an encoded word must stay in one piece. A last group of one byte
// gets two pads: "A" (0x41) gives the indexes 16 and 16, hence "QQ==".
void AppendB(std::string_view bytes, std::string& out) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t rest = std::min<size_t>(3, bytes.size() - i);
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest > 1) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (rest > 2) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 0x3F];
    out += kAlphabet[(v >> 12) & 0x3F];
    out += rest > 1 ? kAlphabet[(v >> 6) & 0x3F] : '=';
    out += rest > 2 ? kAlphabet[v & 0x3F] : '=';
  }
}

// The UTF-8 bytes of a text, percent-escaped as RFC 2231 values are (attribute-char kept).
std::vector<std::string> PercentEscapedCharacters(std::u16string_view value) {
  std::vector<std::string> characters;
  CharacterBytes(value, kCodePageUtf8, characters);
  // Each entry stays one whole character ("é" becomes "%C3%A9"), which lets FormatParameter cut
  // sections without splitting an escape or a UTF-8 sequence.
  for (std::string& bytes : characters) {
    std::string escaped;
    for (char ch : bytes) {
      const auto c = static_cast<unsigned char>(ch);
      const bool keep = c > 0x20 && c < 0x7F &&
                        std::string_view("*'%()<>@,;:\\\"/[]?=").find(ch) == std::string_view::npos;
      if (keep) {
        escaped += ch;
      } else {
        escaped += '%';
        escaped += kUpperHex[c >> 4];
        escaped += kUpperHex[c & 0x0F];
      }
    }
    bytes = std::move(escaped);
  }
  return characters;
}

std::string QuotedString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

// Tabs, CR and LF count as not plain, so a text accepted here cannot break a header line. An empty
// text is plain.
bool IsPlainHeaderText(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x20 || c > 0x7E) return false;
    if (c == u'=' && i + 1 < text.size() && text[i + 1] == u'?') return false;
  }
  return true;
}

bool CharacterBytes(std::u16string_view text, uint32_t code_page,
                    std::vector<std::string>& characters) {
  characters.clear();
  const bool utf8 = code_page == kCodePageUtf8;
  // The upper bound matters because the code page is narrowed to 16 bits below; a larger number
  // would otherwise wrap to a different code page.
  if (!utf8 && (code_page > 0xFFFF || !IsConvertibleCodePage(code_page))) return false;
  for (size_t i = 0; i < text.size();) {
    // A surrogate without its partner is taken as a character of its own, so the loop always
    // advances.
    const size_t length =
        IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]) ? 2 : 1;
    const std::u16string_view character = text.substr(i, length);
    i += length;
    if (utf8) {
      characters.push_back(EncodeUtf8Text(character));
      continue;
    }
    // U+0000 ends a text for the platform conversion; no code page loses it, though.
    std::string bytes = character[0] == u'\0'
                            ? std::string(1, '\0')
                            : WideToCodePage(character, static_cast<uint16_t>(code_page));
    // Converting back and comparing catches characters that the code page replaces with a
    // lookalike or a question mark instead of refusing them. On failure `characters` keeps what
    // was converted before the bad one.
    if (bytes.empty() || (character[0] != u'\0' &&
                          CodePageToWide(bytes, static_cast<uint16_t>(code_page)) != character)) {
      return false;
    }
    characters.push_back(std::move(bytes));
  }
  return true;
}

std::string EncodeHeaderWords(const std::vector<std::string>& characters, std::string_view charset,
                              size_t column, std::string_view separator) {
  if (characters.empty()) return {};
  size_t q_width = 0;
  size_t byte_count = 0;
  for (const std::string& bytes : characters) {
    q_width += QWidth(bytes);
    byte_count += bytes.size();
  }
  // One encoding is chosen for the whole text, and a tie goes to Q, which stays readable. In UTF-8
  // "abc" is 3 wide in Q and 4 in B, so Q; "é" alone is 6 against 4, so B.
  const bool use_q = q_width <= BWidth(byte_count);
  const std::string prefix = "=?" + std::string(charset) + (use_q ? "?Q?" : "?B?");
  // The 2 is the closing "?=". For utf-8 the prefix has 10 characters, so the overhead is 12 and a
  // full word has room for 63 characters of payload.
  const size_t overhead = prefix.size() + 2;
  // Every word carries at least one character, whatever the room.
  const size_t full_room = kMaxWord > overhead + 12 ? kMaxWord - overhead : 12;
  // With utf-8 and column 20 the first word gets min(63, 76 - 20 - 12) = 44. At column 60 fewer
  // than 12 characters would remain, the width of a four-byte character in Q, so the column is
  // ignored and that line may run past 76.
  size_t room = column + overhead + 12 < kMaxLine
                    ? std::min(full_room, kMaxLine - column - overhead)
                    : full_room;

  // Words are cut after a blank where the word holds one, so that readers that put a
  // blank between adjacent words of a display name (Python's email package does) at least
  // do not split a word of the text.
  std::string out;
  // Pointers into `characters`, which must not change while words are being built.
  std::vector<const std::string*> word;
  const auto width_of = [use_q](const std::vector<const std::string*>& characters_of_word,
                                const std::string* extra) {
    size_t q = 0;
    size_t bytes = 0;
    for (const std::string* c : characters_of_word) {
      q += QWidth(*c);
      bytes += c->size();
    }
    if (extra != nullptr) {
      q += QWidth(*extra);
      bytes += extra->size();
    }
    return use_q ? q : BWidth(bytes);
  };
  // Writes the first `count` characters of `word` as one encoded word and leaves the others at the
  // front for the next one.
  const auto flush = [&](size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i) bytes += *word[i];
    word.erase(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(count));
    if (!out.empty()) out.append(separator);
    out += prefix;
    if (use_q) {
      AppendQ(bytes, out);
    } else {
      AppendB(bytes, out);
    }
    out += "?=";
    // The starting column bears on the first word only. After a fold, the blank and a word of 75
    // fill exactly 76.
    room = full_room;
  };
  for (const std::string& bytes : characters) {
    // The width is taken over the joined bytes, because B widths do not add up: three single bytes
    // need 4 characters together, not 12.
    if (!word.empty() && width_of(word, &bytes) > room) {
      size_t cut = word.size();
      // Searches backwards for the last place to cut, keeping the blank in the word that is
      // written. For "ab cd" the cut is 3: "ab " goes out and "cd" stays. Without a blank the
      // whole word goes out.
      for (size_t i = word.size() - 1; i > 0; --i) {
        if (*word[i - 1] == " ") {
          cut = i;
          break;
        }
      }
      flush(cut);
      // A cut near the front can leave a remainder that still has no room for the new character;
      // it is then written out as well.
      if (!word.empty() && width_of(word, &bytes) > room) flush(word.size());
    }
    word.push_back(&bytes);
  }
  // Never an empty word: `characters` is not empty, and the loop ends each round by adding a
  // character.
  flush(word.size());
  return out;
}

std::string QuotePhrase(std::string_view name) {
  bool atoms = !name.empty() && name.front() != ' ' && name.back() != ' ';
  for (size_t i = 0; atoms && i < name.size(); ++i) {
    if (name[i] == ' ') {
      // Reading i + 1 is in range because the last character is known not to be a blank. Doubled
      // blanks force quotes, since readers may collapse blanks between atoms.
      atoms = name[i + 1] != ' ';
    } else {
      atoms = IsAtext(name[i]);
    }
  }
  return atoms ? std::string(name) : QuotedString(name);
}

std::string FormatParameter(std::string_view name, std::u16string_view value) {
  if (IsPlainHeaderText(value))
    return "; " + std::string(name) + "=" + QuotedString(NarrowAnsi(value));
  // Sections of at most this many characters of value keep each line within 78.
  constexpr size_t kSectionRoom = 60;
  const std::vector<std::string> characters = PercentEscapedCharacters(value);
  // The first section opens with the charset and an empty language, as RFC 2231 requires. These 7
  // characters count towards the 60, leaving 53 for the value.
  std::vector<std::string> sections(1, "utf-8''");
  for (const std::string& escaped : characters) {
    // An escaped character is at most 12 long ("%F0%9F%98%80"), so it fits in any new section and
    // none exceeds the limit.
    if (sections.back().size() + escaped.size() > kSectionRoom) sections.emplace_back();
    sections.back() += escaped;
  }
  // A single section is written as "name*=", without a number; several become "name*0*=",
  // "name*1*=" and so on, which readers join by number.
  if (sections.size() == 1) return ";\r\n " + std::string(name) + "*=" + sections.front();
  std::string out;
  for (size_t i = 0; i < sections.size(); ++i) {
    out += ";\r\n " + std::string(name) + "*" + std::to_string(i) + "*=" + sections[i];
  }
  return out;
}

std::string FormatWordsParameter(std::string_view name, std::u16string_view value) {
  if (IsPlainHeaderText(value))
    return "; " + std::string(name) + "=" + QuotedString(NarrowAnsi(value));
  std::vector<std::string> characters;
  CharacterBytes(value, kCodePageUtf8, characters);
  // The encoded words need no escaping inside the quotes, as neither Q nor B output holds a quote
  // or a backslash. The column is passed as 0, so the parameter name is not counted in the first
  // line.
  return "; " + std::string(name) + "=\"" + EncodeHeaderWords(characters, "utf-8", 0, " ") + "\"";
}

}  // namespace kx
