/*
 * Takes a style sheet or the text of a style attribute apart and writes back only the rules and
 * declarations that pass its checks. Tokenizer turns the text into tokens with escapes decoded,
 * ParseComponents nests them into a tree of Nodes, and CleanRules and CleanDeclarations walk that
 * tree. Each value or prelude is searched for forbidden words, then passed through
 * CleanComponents, which replaces URLs in place with the form the policy returns, and only then
 * written by Writer. The order matters: the output is made from the judged nodes and not copied
 * from the input, so what is written is what was checked. A piece that fails is left out whole
 * instead of being repaired.
 */
#include "html/css_cleaner.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "html/url_policy.h"
#include "platform/ascii.h"

namespace kx::html {

namespace {

// Blocks ((), [], {} and functions) nested deeper than this are dropped with what holds
// them; at-rules nested deeper than kMaxRuleDepth likewise. Both bound the recursion.
constexpr int kMaxBlockDepth = 32;
// CleanRules starts at depth 0 and refuses a grouping at-rule once depth is 8, so eight nested
// @media blocks are kept and a ninth goes with all it holds.
constexpr int kMaxRuleDepth = 8;

// ---------------------------------------------------------------------------------------
// Tokens

enum class TokenType : uint8_t {
  kIdent,
  kFunction,
  kAtKeyword,
  kHash,
  kString,
  kBadString,
  kUrl,
  kBadUrl,
  kDelim,
  kNumber,
  kPercentage,
  kDimension,
  kWhitespace,
  kCdo,
  kCdc,
  kColon,
  kSemicolon,
  kComma,
  kOpenSquare,
  kCloseSquare,
  kOpenParen,
  kCloseParen,
  kOpenCurly,
  kCloseCurly,
  kEof,
};

// A default Token is the end of the input, which is why Next can return {} there. Names are stored
// decoded, so later comparisons see "url" for a sender's "\75rl", and Writer has to escape them
// again.
struct Token {
  TokenType type = TokenType::kEof;
  // The decoded name (ident, function, at-keyword, hash), text (string) or URL (url); a
  // number's own text (number, percentage, dimension); the character of a delimiter.
  std::string value;
  std::string unit;  // of a dimension, decoded
};

// These tests take an int because Tokenizer::At returns -1 past the end, and -1 matches none of
// them. Bytes must come in as unsigned values: IsIdentStart takes everything from 0x80 up as part
// of a name, which a negative char would miss.
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(int c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsIdentStart(int c) { return IsLetter(c) || c == '_' || c >= 0x80; }
bool IsIdentChar(int c) { return IsIdentStart(c) || IsDigit(c) || c == '-'; }
bool IsWhitespace(int c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsNonPrintable(int c) {
  return (c >= 0 && c <= 8) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

// Encodes without checking, so surrogates and values above 0x10FFFF must be replaced beforehand,
// as ConsumeEscape does. U+00E9 takes the second branch: 0xE9 >> 6 is 3, giving C3, and 0xE9 &
// 0x3F is 0x29, giving A9.
void AppendCodePoint(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// CSS as its tokenizer reads it: CR LF, CR and FF are LF, NUL is U+FFFD.
std::string Preprocessed(std::string_view css) {
  std::string out;
  out.reserve(css.size());
  for (size_t i = 0; i < css.size(); ++i) {
    const char c = css[i];
    if (c == '\r') {
      out += '\n';
      // CR LF has to become a single LF, because ConsumeEscape takes just one blank after a hex
      // escape and a backslash in a string continues over just one line end.
      if (i + 1 < css.size() && css[i + 1] == '\n') ++i;
    } else if (c == '\f') {
      out += '\n';
    } else if (c == '\0') {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

// Reads its own preprocessed copy once from front to back. pos_ is the only state that changes,
// and it is shared by all the consuming methods, so a call to Next can't be undone. At the end of
// the input Next keeps returning kEof, which lets nested ParseComponents calls each see the end
// and return.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view css) : in_(Preprocessed(css)) {}

  Token Next() {
    SkipComments();
    const int c = At(pos_);
    if (c < 0) return {};
    if (IsWhitespace(c)) {
      while (IsWhitespace(At(pos_))) ++pos_;
      return Simple(TokenType::kWhitespace, 0);
    }
    switch (c) {
      case '"':
      case '\'':
        return ConsumeString(static_cast<char>(c));
      case '#':
        if (IsIdentChar(At(pos_ + 1)) || IsValidEscape(pos_ + 1)) {
          ++pos_;
          return {TokenType::kHash, ConsumeIdentSequence(), {}};
        }
        return Delim();
      case '(':
        return Simple(TokenType::kOpenParen, 1);
      case ')':
        return Simple(TokenType::kCloseParen, 1);
      case '[':
        return Simple(TokenType::kOpenSquare, 1);
      case ']':
        return Simple(TokenType::kCloseSquare, 1);
      case '{':
        return Simple(TokenType::kOpenCurly, 1);
      case '}':
        return Simple(TokenType::kCloseCurly, 1);
      case ',':
        return Simple(TokenType::kComma, 1);
      case ':':
        return Simple(TokenType::kColon, 1);
      case ';':
        return Simple(TokenType::kSemicolon, 1);
      case '+':
      case '.':
        return StartsNumber(pos_) ? ConsumeNumeric() : Delim();
      case '-':
        if (StartsNumber(pos_)) return ConsumeNumeric();
        // This test has to come before the one for identifiers. StartsIdentSequence accepts "--",
        // so "-->" would otherwise be read as the name "--" followed by a ">" delimiter.
        if (At(pos_ + 1) == '-' && At(pos_ + 2) == '>') return Simple(TokenType::kCdc, 3);
        if (StartsIdentSequence(pos_)) return ConsumeIdentLike();
        return Delim();
      case '<':
        if (At(pos_, "<!--")) return Simple(TokenType::kCdo, 4);
        return Delim();
      case '@':
        if (StartsIdentSequence(pos_ + 1)) {
          ++pos_;
          return {TokenType::kAtKeyword, ConsumeIdentSequence(), {}};
        }
        return Delim();
      case '\\':
        if (IsValidEscape(pos_)) return ConsumeIdentLike();
        return Delim();
      default:
        break;
    }
    if (IsDigit(c)) return ConsumeNumeric();
    if (IsIdentStart(c)) return ConsumeIdentLike();
    return Delim();
  }

 private:
  // Gives -1 past the end, so lookahead such as At(pos_ + 2) needs no bounds check. The cast keeps
  // bytes from 0x80 up positive and so distinct from that -1.
  int At(size_t i) const { return i < in_.size() ? static_cast<unsigned char>(in_[i]) : -1; }

  bool At(size_t i, std::string_view text) const {
    // The comparison with the size comes first because substr throws when its start lies beyond
    // the end of the text.
    return i <= in_.size() && std::string_view(in_).substr(i).starts_with(text);
  }

  void SkipComments() {
    while (At(pos_, "/*")) {
      const size_t end = in_.find("*/", pos_ + 2);
      pos_ = end == std::string::npos ? in_.size() : end + 2;
    }
  }

  Token Simple(TokenType type, size_t length) {
    pos_ += length;
    return {type, {}, {}};
  }

  Token Delim() {
    Token token{TokenType::kDelim, std::string(1, in_[pos_]), {}};
    ++pos_;
    return token;
  }

  // A backslash as the very last character counts as valid too, since At gives -1 there and not a
  // line feed. ConsumeEscape then yields U+FFFD for it.
  bool IsValidEscape(size_t i) const { return At(i) == '\\' && At(i + 1) != '\n'; }

  bool StartsIdentSequence(size_t i) const {
    const int c = At(i);
    if (c == '-') {
      const int next = At(i + 1);
      return IsIdentStart(next) || next == '-' || IsValidEscape(i + 1);
    }
    if (IsIdentStart(c)) return true;
    return c == '\\' && IsValidEscape(i);
  }

  bool StartsNumber(size_t i) const {
    const int c = At(i);
    if (c == '+' || c == '-') {
      return IsDigit(At(i + 1)) || (At(i + 1) == '.' && IsDigit(At(i + 2)));
    }
    if (c == '.') return IsDigit(At(i + 1));
    return IsDigit(c);
  }

  // One character of the input (a whole UTF-8 sequence) onto `out`.
  void AppendCurrent(std::string& out) {
    // Takes the first byte unchecked, so callers make sure that pos_ is inside the input. Up to
    // three continuation bytes (10xxxxxx) follow it. Malformed UTF-8 isn't corrected here; its
    // bytes are carried over as they are.
    out += in_[pos_++];
    for (int i = 0; i < 3 && (At(pos_) & 0xC0) == 0x80 && At(pos_) >= 0; ++i) out += in_[pos_++];
  }

  // After the backslash of a valid escape.
  void ConsumeEscape(std::string& out) {
    const int c = At(pos_);
    if (c < 0) {
      AppendCodePoint(out, 0xFFFD);
      return;
    }
    if (!IsHexDigit(c)) {
      AppendCurrent(out);
      return;
    }
    // At most six hex digits are read, so the value fits in 24 bits and can't overflow. One blank
    // after them belongs to the escape: "\3c a" decodes to "<a". Setting bit 0x20 lowers a letter,
    // so both "C" and "c" give 12.
    uint32_t cp = 0;
    for (int i = 0; i < 6 && IsHexDigit(At(pos_)); ++i) {
      const int h = At(pos_++);
      cp = cp * 16 + static_cast<uint32_t>(IsDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
    }
    if (IsWhitespace(At(pos_))) ++pos_;
    // Zero, surrogates and values beyond Unicode become U+FFFD, so AppendCodePoint gets only what
    // UTF-8 can encode and no NUL returns after Preprocessed removed them.
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    AppendCodePoint(out, cp);
  }

  // Returns an empty name if nothing at pos_ belongs to one, so callers test the start first.
  // Escapes are decoded here, once, and what they produce is part of the name even if it is a
  // character such as "(" that would otherwise end it.
  std::string ConsumeIdentSequence() {
    std::string out;
    for (;;) {
      const int c = At(pos_);
      if (c >= 0 && IsIdentChar(c)) {
        AppendCurrent(out);
      } else if (IsValidEscape(pos_)) {
        ++pos_;
        ConsumeEscape(out);
      } else {
        return out;
      }
    }
  }

  // The input's end closes an open string, which stays a kString. A raw line feed makes it a
  // kBadString and is not consumed, so it is read next as whitespace. A backslash before a line
  // feed vanishes together with it, and one at the very end is dropped.
  Token ConsumeString(char quote) {
    ++pos_;
    Token token{TokenType::kString, {}, {}};
    for (;;) {
      const int c = At(pos_);
      if (c < 0) return token;
      if (c == quote) {
        ++pos_;
        return token;
      }
      if (c == '\n') {
        token.type = TokenType::kBadString;
        return token;
      }
      if (c == '\\') {
        if (At(pos_ + 1) < 0) {
          ++pos_;
        } else if (At(pos_ + 1) == '\n') {
          pos_ += 2;
        } else {
          ++pos_;
          ConsumeEscape(token.value);
        }
        continue;
      }
      AppendCurrent(token.value);
    }
  }

  std::string ConsumeNumber() {
    const size_t begin = pos_;
    if (At(pos_) == '+' || At(pos_) == '-') ++pos_;
    while (IsDigit(At(pos_))) ++pos_;
    if (At(pos_) == '.' && IsDigit(At(pos_ + 1))) {
      pos_ += 2;
      while (IsDigit(At(pos_))) ++pos_;
    }
    // An "e" is an exponent only if a digit, or a sign and a digit, follows it. In "1em" the
    // number therefore stops after "1" and ConsumeNumeric reads "em" as the unit, whereas "1e-3"
    // is taken whole.
    if (At(pos_) == 'e' || At(pos_) == 'E') {
      if (IsDigit(At(pos_ + 1))) {
        pos_ += 2;
        while (IsDigit(At(pos_))) ++pos_;
      } else if ((At(pos_ + 1) == '+' || At(pos_ + 1) == '-') && IsDigit(At(pos_ + 2))) {
        pos_ += 3;
        while (IsDigit(At(pos_))) ++pos_;
      }
    }
    return in_.substr(begin, pos_ - begin);
  }

  Token ConsumeNumeric() {
    std::string number = ConsumeNumber();
    if (StartsIdentSequence(pos_)) {
      return {TokenType::kDimension, std::move(number), ConsumeIdentSequence()};
    }
    if (At(pos_) == '%') {
      ++pos_;
      return {TokenType::kPercentage, std::move(number), {}};
    }
    return {TokenType::kNumber, std::move(number), {}};
  }

  Token ConsumeIdentLike() {
    std::string name = ConsumeIdentSequence();
    if (At(pos_) != '(') return {TokenType::kIdent, std::move(name), {}};
    ++pos_;
    // The name is compared after decoding, so an escaped spelling of url is recognised as well. A
    // quoted argument makes this a kFunction with a string among its children, an unquoted one a
    // single kUrl token; CleanComponents has to judge both forms. The loop above the test leaves
    // one blank unread, so that it can look past it for the quote.
    if (EqualsIgnoringAsciiCase(name, "url")) {
      while (IsWhitespace(At(pos_)) && IsWhitespace(At(pos_ + 1))) ++pos_;
      const int c = At(pos_);
      const int quote = IsWhitespace(c) ? At(pos_ + 1) : c;
      if (quote != '"' && quote != '\'') return ConsumeUrl();
    }
    return {TokenType::kFunction, std::move(name), {}};
  }

  Token ConsumeUrl() {
    Token token{TokenType::kUrl, {}, {}};
    while (IsWhitespace(At(pos_))) ++pos_;
    for (;;) {
      const int c = At(pos_);
      if (c < 0) return token;
      if (c == ')') {
        ++pos_;
        return token;
      }
      // Blanks inside an unquoted URL are allowed only at its end. "url(a )" gives "a", while
      // "url(a b)" is a bad URL.
      if (IsWhitespace(c)) {
        while (IsWhitespace(At(pos_))) ++pos_;
        if (At(pos_) == ')') {
          ++pos_;
          return token;
        }
        if (At(pos_) < 0) return token;
        return BadUrl();
      }
      if (c == '"' || c == '\'' || c == '(' || IsNonPrintable(c)) return BadUrl();
      if (c == '\\') {
        if (!IsValidEscape(pos_)) return BadUrl();
        ++pos_;
        ConsumeEscape(token.value);
        continue;
      }
      AppendCurrent(token.value);
    }
  }

  // Reads on to the closing parenthesis so that the remains of the bad URL aren't taken for tokens
  // of their own. An escaped ")" doesn't end it. The text is thrown away, as CleanComponents
  // refuses whatever holds a kBadUrl.
  Token BadUrl() {
    for (;;) {
      const int c = At(pos_);
      if (c < 0) break;
      if (c == ')') {
        ++pos_;
        break;
      }
      // An escape takes the character after the backslash along, if there is one.
      pos_ += IsValidEscape(pos_) && pos_ + 1 < in_.size() ? 2 : 1;
    }
    return {TokenType::kBadUrl, {}, {}};
  }

  std::string in_;
  size_t pos_ = 0;
};

// ---------------------------------------------------------------------------------------
// Component values: tokens, and blocks and functions with what they hold.

struct Node {
  Token token;  // for a block its opening token, for a function the function token
  // Filled only for blocks and functions. The matching closer isn't stored, since Writer derives
  // it from the opening token; a closer that matches nothing appears as an ordinary node.
  std::vector<Node> children;
  bool too_deep = false;  // its content was nested beyond kMaxBlockDepth and left out
};

bool Opens(TokenType type) {
  return type == TokenType::kOpenParen || type == TokenType::kOpenSquare ||
         type == TokenType::kOpenCurly || type == TokenType::kFunction;
}

// Meant for tokens that Opens accepts. A function closes with ")" just as an open parenthesis
// does, so both use the default.
TokenType CloserOf(TokenType type) {
  switch (type) {
    case TokenType::kOpenSquare:
      return TokenType::kCloseSquare;
    case TokenType::kOpenCurly:
      return TokenType::kCloseCurly;
    default:
      return TokenType::kCloseParen;
  }
}

bool IsBlock(const Node& node) { return Opens(node.token.type); }
bool Is(const Node& node, TokenType type) { return node.token.type == type; }

// The component values up to `closer` (consumed) or the end of the input.
std::vector<Node> ParseComponents(Tokenizer& tokenizer, TokenType closer, int depth) {
  // Each block is read by a nested call that returns at its own closer, so a semicolon inside
  // parentheses never shows up at the level above. A closer of another kind becomes a plain node,
  // for which CleanComponents refuses the value. The end of the input closes every block still
  // open.
  std::vector<Node> nodes;
  for (;;) {
    Token token = tokenizer.Next();
    if (token.type == TokenType::kEof || token.type == closer) return nodes;
    Node node{std::move(token), {}, false};
    if (Opens(node.token.type)) {
      // Content is parsed inside up to 32 nested blocks; that of a 33rd is skipped here with a
      // loop and an explicit stack, so hostile nesting can't deepen the recursion. The node itself
      // is kept and marked, so that the value holding it is refused instead of being written with
      // a hole in it.
      if (depth >= kMaxBlockDepth) {
        // Skip to the matching closer, counting what opens and closes on the way.
        std::vector<TokenType> open{CloserOf(node.token.type)};
        while (!open.empty()) {
          const TokenType type = tokenizer.Next().type;
          if (type == TokenType::kEof) break;
          if (type == open.back()) {
            open.pop_back();
          } else if (Opens(type)) {
            open.push_back(CloserOf(type));
          }
        }
        node.too_deep = true;
      } else {
        node.children = ParseComponents(tokenizer, CloserOf(node.token.type), depth + 1);
      }
    }
    nodes.push_back(std::move(node));
  }
}

// ---------------------------------------------------------------------------------------
// Writing back

// How a written token begins and ends, for the pairs that would run together when read
// again: an empty comment goes between them, which keeps them apart as they were (a
// blank would not: "U+0025-00FF" is read token by token).
enum class Edge : uint8_t {
  kOther,
  kIdent,
  kFunction,  // also url(...)
  kAtKeyword,
  kHash,
  kNumber,
  kPercentage,
  kDimension,
  kHashSign,
  kMinus,
  kAt,
  kDot,
  kPlus,
  kSlash,
  kStar,
  kPercentSign,
  kOpenParen,
  // Never calls for an empty comment; Component looks at it to write a run of blanks as one.
  kWhitespace,
};

// Says whether two adjacent tokens would be read back as something else. The identifiers "a" and
// "b" would become "ab", the number 1 and the identifier "px" a dimension, and "/" followed by "*"
// would open a comment that swallows what comes after.
bool NeedSeparating(Edge before, Edge after) {
  const bool word = after == Edge::kIdent || after == Edge::kFunction;
  const bool numeric =
      after == Edge::kNumber || after == Edge::kPercentage || after == Edge::kDimension;
  switch (before) {
    case Edge::kIdent:
      // Without the separation an identifier followed by a parenthesised block would turn into a
      // function, which the checks have never seen as one.
      return word || numeric || after == Edge::kMinus || after == Edge::kOpenParen;
    case Edge::kAtKeyword:
    case Edge::kHash:
    case Edge::kDimension:
    case Edge::kHashSign:
    case Edge::kMinus:
      return word || numeric || after == Edge::kMinus;
    case Edge::kNumber:
      return word || numeric || after == Edge::kPercentSign;
    case Edge::kAt:
      return word || after == Edge::kMinus;
    case Edge::kDot:
    case Edge::kPlus:
      return numeric;
    case Edge::kSlash:
      return after == Edge::kStar;
    default:
      return false;
  }
}

// A code point as a CSS hex escape ("\3c ").
void AppendHexEscape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '\\';
  if (c >= 16) out += kHex[c >> 4];
  out += kHex[c & 15];
  // The blank ends the escape. Without it "<" followed by "a" would be written "\3ca" and read
  // back as the one character U+03CA.
  out += ' ';
}

// A name as an identifier that reads back as the same name: letters, digits, '-', '_' and
// all of non-ASCII as they are, anything else as a hex escape, and a leading digit (or a
// digit after a leading '-') escaped too. `as_identifier` false is for the name of a hash,
// which may start with a digit.
void AppendName(std::string& out, std::string_view name, bool as_identifier) {
  // A lone "-" can be a name if the sender escaped it, but unescaped it would be read back as a
  // delimiter.
  if (as_identifier && name == "-") {
    out += "\\-";
    return;
  }
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // Written plainly, the name "1a" would be read back as a dimension and "-1" as a number. The
    // digit is escaped instead, so "1a" becomes "\31 a".
    const bool leading_digit =
        as_identifier && IsDigit(c) && (i == 0 || (i == 1 && name[0] == '-'));
    if (leading_digit || (c < 0x80 && !IsIdentChar(c))) {
      AppendHexEscape(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
}

// Quotes and backslashes get a backslash. Control characters are written in hex, because a raw
// line feed would break the string off, and so is "<", which keeps it out of the written CSS.
void AppendString(std::string& out, std::string_view text) {
  out += '"';
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F || c == '<') {
      AppendHexEscape(out, c);
    } else {
      out += ch;
    }
  }
  out += '"';
}

// Builds the text token by token, with last_ remembering how the text so far ends, so that Put can
// compare it with the start of the next token. Output therefore has to go through Put: text added
// to out_ directly would leave last_ stale and let two tokens run together.
class Writer {
 public:
  // `nodes` without the blanks at their ends; runs of blanks as one.
  void Components(const std::vector<Node>& nodes) {
    size_t begin = 0;
    size_t end = nodes.size();
    while (begin < end && Is(nodes[begin], TokenType::kWhitespace)) ++begin;
    while (end > begin && Is(nodes[end - 1], TokenType::kWhitespace)) --end;
    for (size_t i = begin; i < end; ++i) Component(nodes[i]);
  }

  std::string Take() {
    last_ = Edge::kOther;
    return std::move(out_);
  }

 private:
  void Component(const Node& node) {
    const Token& token = node.token;
    switch (token.type) {
      case TokenType::kWhitespace:
        if (last_ != Edge::kWhitespace) Put(Edge::kWhitespace, " ", Edge::kWhitespace);
        return;
      case TokenType::kFunction:
      case TokenType::kOpenParen:
      case TokenType::kOpenSquare:
      case TokenType::kOpenCurly: {
        std::string open;
        Edge first = Edge::kOther;
        if (token.type == TokenType::kFunction) {
          AppendName(open, token.value, true);
          open += '(';
          first = Edge::kFunction;
        } else {
          open = token.type == TokenType::kOpenParen    ? "("
                 : token.type == TokenType::kOpenSquare ? "["
                                                        : "{";
          first = token.type == TokenType::kOpenParen ? Edge::kOpenParen : Edge::kOther;
        }
        // Both brackets end as kOther, so neither the first child nor whatever follows the block
        // is ever held apart by a comment.
        Put(first, open, Edge::kOther);
        for (const Node& child : node.children) Component(child);
        const char close = token.type == TokenType::kOpenSquare  ? ']'
                           : token.type == TokenType::kOpenCurly ? '}'
                                                                 : ')';
        Put(Edge::kOther, std::string(1, close), Edge::kOther);
        return;
      }
      case TokenType::kIdent: {
        std::string text;
        AppendName(text, token.value, true);
        Put(Edge::kIdent, text, Edge::kIdent);
        return;
      }
      case TokenType::kAtKeyword: {
        std::string text = "@";
        AppendName(text, token.value, true);
        Put(Edge::kAtKeyword, text, Edge::kAtKeyword);
        return;
      }
      case TokenType::kHash: {
        std::string text = "#";
        AppendName(text, token.value, false);
        Put(Edge::kHash, text, Edge::kHash);
        return;
      }
      case TokenType::kString: {
        std::string text;
        AppendString(text, token.value);
        Put(Edge::kOther, text, Edge::kOther);
        return;
      }
      case TokenType::kUrl: {
        std::string text = "url(";
        AppendString(text, token.value);
        text += ')';
        // An unquoted URL is written in the quoted form. When the result is cleaned again it
        // therefore arrives as a url function with a string argument and not as a kUrl token.
        Put(Edge::kFunction, text, Edge::kOther);
        return;
      }
      case TokenType::kNumber:
        Put(Edge::kNumber, token.value, Edge::kNumber);
        return;
      case TokenType::kPercentage:
        Put(Edge::kPercentage, token.value + "%", Edge::kOther);
        return;
      case TokenType::kDimension: {
        std::string text = token.value;
        AppendName(text, token.unit, true);
        Put(Edge::kDimension, text, Edge::kDimension);
        return;
      }
      case TokenType::kDelim:
        Delim(token.value.empty() ? ' ' : token.value[0]);
        return;
      case TokenType::kColon:
        Put(Edge::kOther, ":", Edge::kOther);
        return;
      case TokenType::kComma:
        Put(Edge::kOther, ",", Edge::kOther);
        return;
      default:
        // The rest (bad strings and URLs, CDO, CDC, semicolons and stray closers) never
        // reach a writer: what holds them is dropped.
        return;
    }
  }

  void Delim(char c) {
    if (c == '<' || c == '\\') {
      // Written as an escaped identifier: "<" never appears in a style sheet we write, and
      // a lone backslash would escape what follows.
      std::string text;
      AppendHexEscape(text, static_cast<unsigned char>(c));
      Put(Edge::kIdent, text, Edge::kIdent);
      return;
    }
    Edge edge = Edge::kOther;
    switch (c) {
      case '#':
        edge = Edge::kHashSign;
        break;
      case '-':
        edge = Edge::kMinus;
        break;
      case '@':
        edge = Edge::kAt;
        break;
      case '.':
        edge = Edge::kDot;
        break;
      case '+':
        edge = Edge::kPlus;
        break;
      case '/':
        edge = Edge::kSlash;
        break;
      case '*':
        edge = Edge::kStar;
        break;
      case '%':
        edge = Edge::kPercentSign;
        break;
      default:
        break;
    }
    Put(edge, std::string(1, c), edge);
  }

  void Put(Edge first, std::string_view text, Edge last) {
    // The check uses the edge of the previous token, so it must run before last_ is replaced.
    if (NeedSeparating(last_, first)) out_ += "/**/";
    out_ += text;
    last_ = last;
  }

  std::string out_;
  Edge last_ = Edge::kOther;
};

std::string Written(const std::vector<Node>& nodes) {
  Writer writer;
  writer.Components(nodes);
  return writer.Take();
}

// ---------------------------------------------------------------------------------------
// Judging

// The decoded text of `nodes`, lower case, without blanks: what the checks for words
// such as "expression(" read, however the sender spelled them.
void AppendPlainText(std::string& out, const std::vector<Node>& nodes) {
  for (const Node& node : nodes) {
    const Token& token = node.token;
    switch (token.type) {
      case TokenType::kWhitespace:
        break;
      case TokenType::kFunction:
        out += token.value + "(";
        break;
      case TokenType::kUrl:
        out += "url(" + token.value + ")";
        break;
      case TokenType::kAtKeyword:
        out += "@" + token.value;
        break;
      case TokenType::kHash:
        out += "#" + token.value;
        break;
      case TokenType::kPercentage:
        out += token.value + "%";
        break;
      case TokenType::kDimension:
        out += token.value + token.unit;
        break;
      case TokenType::kColon:
        out += ':';
        break;
      case TokenType::kComma:
        out += ',';
        break;
      case TokenType::kOpenParen:
        out += '(';
        break;
      case TokenType::kOpenSquare:
        out += '[';
        break;
      default:
        out += token.value;
        break;
    }
    if (IsBlock(node)) {
      AppendPlainText(out, node.children);
      out += token.type == TokenType::kOpenSquare ? ']' : ')';
    }
  }
}

// `prefix` goes first: a declaration's name and colon.
bool HasForbiddenWords(const std::vector<Node>& nodes, std::string_view prefix = {}) {
  // Starting with the name and colon finds words that span both sides, such as a declaration named
  // "javascript". Blanks are removed from the decoded text, so a tab escaped into the middle of a
  // word inside a string doesn't hide it.
  std::string text(prefix);
  AppendPlainText(text, nodes);
  std::string plain;
  plain.reserve(text.size());
  for (const char c : text) {
    if (!IsWhitespace(static_cast<unsigned char>(c))) plain += LowerAscii(c);
  }
  for (const std::string_view word : {"expression(", "javascript:", "vbscript:", "-moz-binding"}) {
    if (plain.find(word) != std::string::npos) return true;
  }
  return false;
}

// Whether the component values of a value (or a prelude) may stay: no token that
// browsers would drop them for, no URL that may not stay for `use` (each URL kept is
// rewritten as the policy gives it), no way of computing a URL or a script.
bool CleanComponents(std::vector<Node>& nodes, UrlUse use, const CleanOptions& options) {
  // Changes tokens as it goes and returns at the first refusal, so after false the nodes may be
  // partly rewritten and must be thrown away, as both callers do.
  for (Node& node : nodes) {
    Token& token = node.token;
    switch (token.type) {
      // Semicolons and curly braces have no place in a value or prelude. Refusing the open brace
      // also drops rules nested inside a style rule, since they reach this point as part of a
      // declaration.
      case TokenType::kBadString:
      case TokenType::kBadUrl:
      case TokenType::kCdo:
      case TokenType::kCdc:
      case TokenType::kSemicolon:
      case TokenType::kAtKeyword:
      case TokenType::kOpenCurly:
      case TokenType::kCloseCurly:
      case TokenType::kCloseParen:
      case TokenType::kCloseSquare:
        return false;
      case TokenType::kUrl: {
        std::optional<std::string> url = AllowedUrl(token.value, use, options);
        if (!url) return false;
        token.value = std::move(*url);
        break;
      }
      case TokenType::kFunction: {
        const std::string name = LowerAsciiCopy(token.value);
        // var(), env() and attr() bring in text from outside the value, so the URL or keyword they
        // would yield can't be judged from these nodes.
        if (name == "var" || name == "env" || name == "attr" || name == "expression") {
          return false;
        }
        if (name == "url" || name == "src") {
          // Its one argument, a string, is a URL.
          Node* argument = nullptr;
          for (Node& child : node.children) {
            if (Is(child, TokenType::kWhitespace)) continue;
            // Anything besides blanks and a single string is refused, so no second argument or
            // modifier slips through unjudged. With no argument at all, as in "src()", the
            // function is refused too.
            if (argument || !Is(child, TokenType::kString)) return false;
            argument = &child;
          }
          if (!argument) return false;
          std::optional<std::string> url = AllowedUrl(argument->token.value, use, options);
          if (!url) return false;
          argument->token.value = std::move(*url);
        } else if (name.find("image") != std::string::npos) {
          // image-set() and its kin read their strings as URLs.
          for (Node& child : node.children) {
            // Only strings directly inside the function are looked at here. A url() among the
            // arguments is judged by the recursive call below.
            if (!Is(child, TokenType::kString)) continue;
            std::optional<std::string> url = AllowedUrl(child.token.value, use, options);
            if (!url) return false;
            child.token.value = std::move(*url);
          }
        }
        break;
      }
      default:
        break;
    }
    if (node.too_deep) return false;
    // Strings already replaced above aren't sent through the policy twice: in the recursion a
    // plain string falls to the default case, as only the function around it shows that it is a
    // URL.
    if (IsBlock(node) && !CleanComponents(node.children, use, options)) return false;
  }
  return true;
}

// The pieces of `nodes` between top-level semicolons.
std::vector<std::vector<Node>> SplitAtSemicolons(std::vector<Node>&& nodes) {
  // Starts with one piece, so even an empty list yields one. "a:b;;c:d" yields three, the middle
  // one empty, and CleanDeclarations passes over it.
  std::vector<std::vector<Node>> pieces(1);
  for (Node& node : nodes) {
    if (Is(node, TokenType::kSemicolon)) {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(std::move(node));
    }
  }
  return pieces;
}

// The declarations of a block or a style attribute, written "name: value". A declaration
// dropped for what its value holds (a URL that may not stay for `use`, say) sets
// *dropped_value.
std::vector<std::string> CleanDeclarations(std::vector<Node>&& nodes, UrlUse use,
                                           const CleanOptions& options, bool* dropped_value) {
  std::vector<std::string> kept;
  for (std::vector<Node>& piece : SplitAtSemicolons(std::move(nodes))) {
    size_t i = 0;
    while (i < piece.size() && Is(piece[i], TokenType::kWhitespace)) ++i;
    if (i == piece.size() || !Is(piece[i], TokenType::kIdent)) continue;
    // A reference into the piece. The move below takes only the nodes after the colon, so the name
    // is still intact when it is written at the end.
    const std::string& name = piece[i].token.value;
    ++i;
    while (i < piece.size() && Is(piece[i], TokenType::kWhitespace)) ++i;
    if (i == piece.size() || !Is(piece[i], TokenType::kColon)) continue;
    std::vector<Node> value(std::make_move_iterator(piece.begin() + static_cast<long>(i) + 1),
                            std::make_move_iterator(piece.end()));
    const std::string lower = LowerAsciiCopy(name);
    // Custom properties are useless once var() is refused. The other two tests match property
    // names that have attached scripts to elements in some browsers. These drops don't set
    // *dropped_value, which is about values alone.
    if (lower.starts_with("--") || lower.find("behavior") != std::string::npos ||
        lower.find("binding") != std::string::npos) {
      continue;
    }
    // The words are looked for first, in the sender's own URLs, before CleanComponents puts the
    // policy's versions in their place.
    if (HasForbiddenWords(value, name + ":") || !CleanComponents(value, use, options)) {
      if (dropped_value) *dropped_value = true;
      continue;
    }
    std::string text = Written(value);
    // A value of nothing but blanks, as in "color: ;", is left out without counting as a dropped
    // value.
    if (text.empty()) continue;
    std::string declaration;
    AppendName(declaration, name, true);
    declaration += ": ";
    declaration += text;
    kept.push_back(std::move(declaration));
  }
  return kept;
}

std::string Joined(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (const std::string& piece : pieces) {
    // Relies on the pieces not being empty, which holds for the lists built here: an empty first
    // piece would get no separator after it.
    if (!out.empty()) out += separator;
    out += piece;
  }
  return out;
}

// A rule's prelude (selectors, media queries), written; nothing when it may not stay.
std::optional<std::string> CleanPrelude(std::vector<Node>& prelude, const CleanOptions& options) {
  for (const Node& node : prelude) {
    if (Is(node, TokenType::kUrl)) return std::nullopt;
  }
  // Two results mean different things: nullopt refuses the rule, while an empty string is a
  // prelude with nothing in it, normal for @font-face but fatal for a style rule.
  if (HasForbiddenWords(prelude) || !CleanComponents(prelude, UrlUse::kImage, options)) {
    return std::nullopt;
  }
  return Written(prelude);
}

// The rules of a style sheet or of a grouping at-rule's block, each written.
std::vector<std::string> CleanRules(std::vector<Node>&& nodes, int depth, bool top_level,
                                    const CleanOptions& options) {
  std::vector<std::string> kept;
  size_t i = 0;
  while (i < nodes.size()) {
    Node& first = nodes[i];
    // The comment marks of old HTML pages are skipped between top-level rules only. Inside a
    // grouping block they become part of a prelude, and CleanComponents refuses that rule.
    if (Is(first, TokenType::kWhitespace) ||
        (top_level && (Is(first, TokenType::kCdo) || Is(first, TokenType::kCdc)))) {
      ++i;
      continue;
    }
    // The prelude runs to a {} block, or for an at-rule to a semicolon.
    const bool at_rule = Is(first, TokenType::kAtKeyword);
    const std::string name = at_rule ? LowerAsciiCopy(first.token.value) : std::string();
    size_t end = at_rule ? i + 1 : i;
    // A semicolon ends only an at-rule. Before a style rule it joins the prelude, so in "x; p
    // {color: red}" the whole text up to the closing brace is one rule and is refused.
    while (end < nodes.size() && !Is(nodes[end], TokenType::kOpenCurly) &&
           !(at_rule && Is(nodes[end], TokenType::kSemicolon))) {
      ++end;
    }
    if (end == nodes.size()) break;  // no block: dropped, as browsers do
    std::vector<Node> prelude(
        std::make_move_iterator(nodes.begin() + static_cast<long>(at_rule ? i + 1 : i)),
        std::make_move_iterator(nodes.begin() + static_cast<long>(end)));
    Node& block = nodes[end];
    // Moved on before any of the checks, so each "continue" below goes to the next rule and the
    // loop is sure to advance.
    i = end + 1;
    // An at-rule that ends with a semicolon, such as @import, is dropped here, and so is a block
    // whose content was nested too deeply to be read.
    if (!Is(block, TokenType::kOpenCurly) || block.too_deep) continue;  // a statement
    std::optional<std::string> head = CleanPrelude(prelude, options);
    if (!head) continue;
    if (!at_rule) {
      if (head->empty()) continue;
      const std::vector<std::string> declarations =
          CleanDeclarations(std::move(block.children), UrlUse::kImage, options, nullptr);
      if (!declarations.empty()) kept.push_back(*head + " {" + Joined(declarations, "; ") + "}");
      continue;
    }
    std::string rule = "@";
    AppendName(rule, name, true);
    if (!head->empty()) rule += " " + *head;
    // The steps of keyframes have the shape of style rules, with "from" or "50%" as the prelude,
    // so the same recursion cleans them. An at-rule with a name not listed in either branch adds
    // nothing to the result.
    if (name == "media" || name == "supports" || name == "keyframes" ||
        name == "-webkit-keyframes") {
      if (depth >= kMaxRuleDepth) continue;
      const std::vector<std::string> inner =
          CleanRules(std::move(block.children), depth + 1, false, options);
      if (!inner.empty()) kept.push_back(rule + " {\n" + Joined(inner, "\n") + "\n}");
    } else if (name == "font-face" || name == "page") {
      bool dropped_value = false;
      // Only @font-face has its URLs judged as fonts; @page uses the image policy, as style rules
      // do.
      const std::vector<std::string> declarations = CleanDeclarations(
          std::move(block.children), name == "font-face" ? UrlUse::kFont : UrlUse::kImage, options,
          &dropped_value);
      // A font that would load from afar goes whole: its other sources are no better.
      if (name == "font-face" && dropped_value) continue;
      if (!declarations.empty()) kept.push_back(rule + " {" + Joined(declarations, "; ") + "}");
    }
  }
  return kept;
}

}  // namespace

std::string CleanStyleSheet(std::string_view css, const CleanOptions& options) {
  Tokenizer tokenizer(css);
  // With kEof as the closer, a stray "}" doesn't end the parse. It becomes part of the next rule's
  // prelude, which is then refused, and reading goes on after that rule. If nothing passes, the
  // result is an empty string.
  return Joined(CleanRules(ParseComponents(tokenizer, TokenType::kEof, 0), 0, true, options), "\n");
}

std::string CleanStyleDeclarations(std::string_view css, const CleanOptions& options) {
  Tokenizer tokenizer(css);
  // A style attribute holds no rules, so the text goes straight to CleanDeclarations, and braces
  // can't start one. From "color: red; } p {x: y}" only "color: red" remains, because the second
  // piece doesn't begin with a name.
  return Joined(CleanDeclarations(ParseComponents(tokenizer, TokenType::kEof, 0), UrlUse::kImage,
                                  options, nullptr),
                "; ");
}

}  // namespace kx::html
