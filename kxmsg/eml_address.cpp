// Address lists: a single left-to-right pass that cuts the text into words, quoted
// strings, comments, angle addresses and separators, and builds a mailbox at each
// separator.
#include "kxmsg/eml_address.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kx {

namespace {

constexpr size_t kNone = std::string_view::npos;

// Blanks and control characters separate words, as they do everywhere in header text.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool IsSpecial(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '@' || c == ',' || c == ';' ||
         c == ':' || c == '"';
}

// The text of a quoted string or comment with its quoted pairs resolved.
std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

size_t FindQuestion(std::string_view text, size_t at) { return text.find('?', at); }
size_t FindClose(std::string_view text, size_t at) { return text.find("?=", at); }
size_t FindBlank(std::string_view text, size_t at) {
  for (size_t i = at; i < text.size(); ++i) {
    if (IsBlank(text[i])) return i;
  }
  return kNone;
}

// The first position at or after a given one where a search succeeds, remembered so that
// a walk whose positions grow searches the text about once.
class Lookahead {
 public:
  using Search = size_t (*)(std::string_view, size_t);
  Lookahead(std::string_view text, Search search) : text_(text), search_(search) {}
  size_t From(size_t position) {
    if (!searched_ || position < from_ || (found_ != kNone && found_ < position)) {
      found_ = search_(text_, position);
      from_ = position;
      searched_ = true;
    }
    return found_;
  }

 private:
  std::string_view text_;
  Search search_;
  size_t from_ = 0;
  size_t found_ = 0;
  bool searched_ = false;
};

class AddressListParser {
 public:
  explicit AddressListParser(std::string_view text)
      : s_(text), question_(text, FindQuestion), close_(text, FindClose), blank_(text, FindBlank) {}

  std::vector<TMailbox> Run() {
    size_t i = 0;
    const size_t n = s_.size();
    while (i < n) {
      const char c = s_[i];
      if (IsBlank(c)) {
        blank_before_ = true;
        ++i;
        continue;
      }
      switch (c) {
        case '(':
          i = ReadComment(i);
          blank_before_ = true;
          break;
        case '"':
          i = ReadQuoted(i);
          break;
        case '<':
          i = ReadAngle(i);
          break;
        case '>':
        case ')':
          ++i;  // stray
          break;
        case '@':
          Add(Piece::kAt, s_.substr(i, 1));
          ++i;
          break;
        case ',':
          EndMailbox();
          ++i;
          break;
        case ';':
          EndMailbox();
          in_group_ = false;
          ++i;
          break;
        case ':':
          // A group's name ends here; its members follow. A colon anywhere else (inside
          // a group, after an angle address) means nothing.
          if (!in_group_ && angle_at_ == kNone) {
            ResetMailbox();
            in_group_ = true;
          }
          ++i;
          break;
        default:
          i = ReadAtom(i);
          break;
      }
    }
    EndMailbox();
    return std::move(mailboxes_);
  }

 private:
  struct Piece {
    enum Kind { kAtom, kQuoted, kAt } kind;
    std::string_view text;  // as written; a quoted string without its quotes
    bool blank_before;
  };

  void Add(Piece::Kind kind, std::string_view text) {
    pieces_.push_back(Piece{kind, text, blank_before_});
    blank_before_ = false;
  }

  // An encoded word "=?charset?X?text?=" starting at `at` is read as one word even where
  // its text holds specials (real mail writes commas and quotes into them); kNone when
  // none starts there.
  size_t EncodedWordEnd(size_t at) {
    if (at + 1 >= s_.size() || s_[at] != '=' || s_[at + 1] != '?') return kNone;
    const size_t mark = question_.From(at + 2);
    if (mark == kNone || mark == at + 2 || mark + 2 >= s_.size() || s_[mark + 2] != '?') {
      return kNone;
    }
    const size_t close = close_.From(mark + 3);
    if (close == kNone) return kNone;
    const size_t blank = blank_.From(at);
    if (blank != kNone && blank < close) return kNone;
    return close + 2;
  }

  size_t ReadAtom(size_t at) {
    size_t i = at;
    while (i < s_.size()) {
      if (s_[i] == '=') {
        if (const size_t end = EncodedWordEnd(i); end != kNone) {
          i = end;
          continue;
        }
      }
      if (IsBlank(s_[i]) || IsSpecial(s_[i])) break;
      ++i;
    }
    Add(Piece::kAtom, s_.substr(at, i - at));
    return i;
  }

  // Returns the position after the closing quote (the end of the text when it is missing).
  size_t SkipQuoted(size_t at) const {
    size_t i = at + 1;
    while (i < s_.size() && s_[i] != '"') i += (s_[i] == '\\') ? 2 : 1;
    return i < s_.size() ? i + 1 : s_.size();
  }

  size_t ReadQuoted(size_t at) {
    const size_t end = SkipQuoted(at);
    const size_t content_end =
        (end <= s_.size() && end > at + 1 && s_[end - 1] == '"') ? end - 1 : end;
    Add(Piece::kQuoted, s_.substr(at + 1, content_end - at - 1));
    return end;
  }

  size_t ReadComment(size_t at) {
    int depth = 1;
    size_t i = at + 1;
    while (i < s_.size() && depth > 0) {
      if (s_[i] == '\\') {
        i += 2;
        continue;
      }
      if (s_[i] == '(') ++depth;
      if (s_[i] == ')') --depth;
      ++i;
    }
    i = std::min(i, s_.size());
    const size_t content_end = depth == 0 ? i - 1 : i;
    if (comment_.empty()) comment_ = Unescape(TrimBlanks(s_.substr(at + 1, content_end - at - 1)));
    return i;
  }

  // "<" [route ":"] address ">": blanks and comments inside are dropped, quoted strings
  // kept as written.
  size_t ReadAngle(size_t at) {
    std::string address;
    bool pending_blank = false;
    size_t i = at + 1;
    while (i < s_.size() && s_[i] != '>') {
      const char c = s_[i];
      if (c == '"') {
        const size_t end = SkipQuoted(i);
        address.append(s_.substr(i, end - i));
        i = end;
      } else if (c == '(') {
        const std::string saved = comment_;
        i = ReadComment(i);
        comment_ = saved;
      } else if (IsBlank(c)) {
        pending_blank = true;
        ++i;
      } else {
        // Blanks around the "@" and the dots of an address are folding; between other
        // words (an angle text that is no address) one is kept.
        if (pending_blank && !address.empty() && address.back() != '@' && address.back() != '.' &&
            c != '@' && c != '.' && c != '>') {
          address += ' ';
        }
        pending_blank = false;
        address += c;
        ++i;
      }
    }
    if (!address.empty() && address.front() == '@') {
      const size_t colon = address.find(':');
      address.erase(0, colon == std::string::npos ? address.size() : colon + 1);
    }
    if (angle_at_ == kNone) {
      angle_at_ = pieces_.size();
      angle_ = std::move(address);
    }
    blank_before_ = false;
    return i < s_.size() ? i + 1 : i;
  }

  // Words joined as a display name: one blank where the text had blanks or a comment.
  std::string JoinName(size_t begin, size_t end) const {
    std::string name;
    for (size_t k = begin; k < end; ++k) {
      const Piece& piece = pieces_[k];
      if (piece.blank_before && !name.empty()) name += ' ';
      if (piece.kind == Piece::kQuoted) {
        name += Unescape(piece.text);
      } else {
        name.append(piece.text);
      }
    }
    return name;
  }

  // Words joined as an address: no blanks, quoted strings kept in their quotes.
  std::string JoinAddress(size_t begin, size_t end) const {
    std::string address;
    for (size_t k = begin; k < end; ++k) {
      const Piece& piece = pieces_[k];
      if (piece.kind == Piece::kQuoted) {
        address += '"';
        address.append(piece.text);
        address += '"';
      } else {
        address.append(piece.text);
      }
    }
    return address;
  }

  // Pieces k and k + 1 of an address belong together across a blank: one of them is the
  // "@", or the blank is next to a dot.
  bool JoinsAcrossBlank(size_t first, size_t second) const {
    const Piece& a = pieces_[first];
    const Piece& b = pieces_[second];
    if (a.kind == Piece::kAt || b.kind == Piece::kAt) return true;
    if (a.kind == Piece::kAtom && !a.text.empty() && a.text.back() == '.') return true;
    return b.kind == Piece::kAtom && !b.text.empty() && b.text.front() == '.';
  }

  void EndMailbox() {
    TMailbox mailbox;
    if (angle_at_ != kNone) {
      mailbox.name = JoinName(0, angle_at_);
      mailbox.address = std::move(angle_);
    } else {
      size_t at_sign = kNone;
      for (size_t k = 0; k < pieces_.size() && at_sign == kNone; ++k) {
        if (pieces_[k].kind == Piece::kAt) at_sign = k;
      }
      if (at_sign == kNone) {
        // Words without an "@" are no address: a name whose address was left out
        // ("From: Janette Elbertson"), as mail clients show it.
        mailbox.name = JoinName(0, pieces_.size());
      } else {
        // The address is the run of words around the "@" that no blank divides; blanks
        // next to the "@" and to the dots between its words are folding. Words before
        // it are a name written without angle brackets.
        size_t begin = at_sign;
        while (begin > 0 && (!pieces_[begin].blank_before || JoinsAcrossBlank(begin - 1, begin))) {
          --begin;
        }
        size_t end = at_sign + 1;
        while (end < pieces_.size() &&
               (!pieces_[end].blank_before || JoinsAcrossBlank(end - 1, end))) {
          ++end;
        }
        mailbox.name = JoinName(0, begin);
        mailbox.address = JoinAddress(begin, end);
      }
    }
    if (mailbox.name.empty()) mailbox.name = comment_;
    if (!mailbox.name.empty() || !mailbox.address.empty()) mailboxes_.push_back(std::move(mailbox));
    ResetMailbox();
  }

  void ResetMailbox() {
    pieces_.clear();
    angle_at_ = kNone;
    angle_.clear();
    comment_.clear();
    blank_before_ = false;
  }

  std::string_view s_;
  Lookahead question_;
  Lookahead close_;
  Lookahead blank_;

  std::vector<TMailbox> mailboxes_;
  bool in_group_ = false;
  // The mailbox being read.
  std::vector<Piece> pieces_;
  size_t angle_at_ = kNone;  // how many pieces came before its angle address
  std::string angle_;
  std::string comment_;
  bool blank_before_ = false;
};

}  // namespace

std::vector<TMailbox> ParseAddressList(std::string_view text) {
  return AddressListParser(text).Run();
}

}  // namespace kx
