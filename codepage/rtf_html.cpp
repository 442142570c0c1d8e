// Extraction of the HTML carried by an HTML-encapsulated RTF body.
//
// This is a fixed two-pass character filter, not an RTF reader: the first pass unwraps
// the "{\*\htmltag<n> ...}" destinations, the second drops or translates a fixed list of
// control words and copies everything else. Its output is the encapsulated HTML with a
// little residue of the RTF-only text, which is what mail programs have been getting
// from us all along.
#include "codepage/rtf_html.h"

#include <string_view>

#include "platform/exception.h"

namespace kx {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// 0-based forms of the two matching helpers.
bool MatchAt(std::string_view s, std::string_view keyword, bool skip_digits, bool need_digit,
             size_t& pos) {
  if (pos > s.size() || s.size() - pos < keyword.size()) return false;
  if (s.compare(pos, keyword.size(), keyword) != 0) return false;
  size_t after = pos + keyword.size();
  if (need_digit && (after >= s.size() || !IsDigit(s[after]))) return false;
  if (skip_digits) {
    while (after < s.size() && IsDigit(s[after])) ++after;
  }
  pos = after;
  return true;
}

bool SkipDestinationAt(std::string_view s, std::string_view keyword, size_t& pos) {
  if (pos > s.size() || s.size() - pos < keyword.size()) return false;
  if (s.compare(pos, keyword.size(), keyword) != 0) return false;
  const bool opens_group = pos > 0 && s[pos - 1] == '{';
  pos += keyword.size();
  if (opens_group) {
    while (pos < s.size() && s[pos] != '\r' && s[pos] != '\n' && s[pos] != '}') ++pos;
  }
  return true;
}

constexpr std::string_view kHtmlTagOpener = "{\\*\\htmltag";

// First pass: drop each tag destination's opener (with its number) and the first "}"
// after it; everything else, from the first opener on, is kept.
std::string UnwrapHtmlTags(std::string_view rtf, size_t start) {
  std::string out;
  out.reserve(rtf.size() - start);
  bool in_tag = false;
  size_t pos = start;
  while (pos < rtf.size()) {
    if (MatchAt(rtf, kHtmlTagOpener, true, false, pos)) {
      in_tag = true;
      if (pos >= rtf.size()) break;
    }
    if (in_tag && rtf[pos] == '}') {
      in_tag = false;
    } else {
      out.push_back(rtf[pos]);
    }
    ++pos;
  }
  return out;
}

struct WordRule {
  std::string_view keyword;
  bool skip_digits;
  bool need_digit;
};

// Second pass. The rows are tried in order; see RtfToHtml.
std::string FilterControlWords(std::string_view t) {
  static constexpr WordRule kDroppedPlain[] = {
      {"\\line", false, false}, {"\\b", false, false},    {"\\qc", false, false},
      {"\\qj", false, false},   {"\\uldb", false, false}, {"\\ul", false, false},
      {"\\*\\background", false, false}};
  static constexpr WordRule kDroppedWithDigits[] = {
      {"\\viewkind", true, false}, {"\\highlight", true, false}, {"\\fs", true, false}};
  static constexpr WordRule kDroppedShapes[] = {
      {"\\*\\shpinst", false, false}, {"\\shp", false, false}, {"\\sp", false, false}};
  static constexpr std::string_view kSkippedDestinations[] = {
      "\\sn", "\\sv", "\\*\\bkmkstart", "\\*\\bkmkend", "\\li", "\\fi", "\\*\\pn", "\\chbrdr"};

  std::string out;
  out.reserve(t.size());
  size_t pos = 0;
  const auto any_of = [&](const auto& rules) {
    for (const WordRule& rule : rules) {
      if (MatchAt(t, rule.keyword, rule.skip_digits, rule.need_digit, pos)) return true;
    }
    return false;
  };
  while (pos < t.size()) {
    const char c = t[pos];
    if (c != '\\') {
      if (c != '{' && c != '}') out.push_back(c);
      ++pos;
      continue;
    }
    if (MatchAt(t, "\\htmlrtf", true, false, pos)) continue;
    if (MatchAt(t, "\\field", true, false, pos)) {
      const size_t next = t.find("\\htmlrtf", pos);
      pos = next == std::string_view::npos ? t.size() : next;
      continue;
    }
    if (MatchAt(t, "\\f", true, true, pos)) continue;
    if (MatchAt(t, "\\lang", true, true, pos)) continue;
    if (MatchAt(t, "\\{", false, false, pos)) {
      out.push_back('{');
      continue;
    }
    if (MatchAt(t, "\\}", false, false, pos)) {
      out.push_back('}');
      continue;
    }
    if (MatchAt(t, "\\~", false, false, pos)) continue;
    if (pos + 1 < t.size() && t[pos + 1] == '\'') {
      // The two characters after "\'" are the byte in hexadecimal.
      const std::string_view digits = t.substr(pos + 2, 2);
      const int high = digits.size() > 0 ? HexDigitValue(digits[0]) : -1;
      const int low = digits.size() > 1 ? HexDigitValue(digits[1]) : -1;
      if (high < 0 || low < 0) {
        throw EConvertError("'" + std::string(digits) + "' is not a valid integer value");
      }
      out.push_back(static_cast<char>(high * 16 + low));
      pos += 4;
      continue;
    }
    if (MatchAt(t, "\\pard", false, false, pos) || MatchAt(t, "\\par", false, false, pos)) {
      out += "\r\n";
      continue;
    }
    if (MatchAt(t, "\\tab", false, false, pos)) {
      out.push_back('\t');
      continue;
    }
    if (any_of(kDroppedPlain)) continue;
    if (any_of(kDroppedWithDigits)) continue;
    if (MatchAt(t, "\\plain", false, false, pos)) continue;
    if (MatchAt(t, "\\cf", true, false, pos)) continue;
    if (any_of(kDroppedShapes)) continue;
    bool skipped = false;
    for (const std::string_view keyword : kSkippedDestinations) {
      if (SkipDestinationAt(t, keyword, pos)) {
        skipped = true;
        break;
      }
    }
    if (skipped) continue;
    out.push_back(c);
    ++pos;
  }
  return out;
}

}  // namespace

bool MatchControlWord(const std::string& s, const std::string& keyword, bool skip_digits,
                      bool need_digit, size_t& pos) {
  if (pos == 0) return false;
  size_t at = pos - 1;
  if (!MatchAt(s, keyword, skip_digits, need_digit, at)) return false;
  pos = at + 1;
  return true;
}

bool SkipDestination(const std::string& s, const std::string& keyword, size_t& pos) {
  if (pos == 0) return false;
  size_t at = pos - 1;
  if (!SkipDestinationAt(s, keyword, at)) return false;
  pos = at + 1;
  return true;
}

std::string RtfToHtml(const std::string& rtf) {
  if (rtf.empty() || rtf.find("\\fromhtml") == std::string::npos) return {};
  const size_t first_tag = rtf.find(kHtmlTagOpener);
  if (first_tag == std::string::npos) return {};
  if (rtf.find("<!DOCTYPE html ") == std::string::npos &&
      rtf.find("<!DOCTYPE HTML ") == std::string::npos &&
      rtf.find("<html ") == std::string::npos) {
    return {};
  }
  return FilterControlWords(UnwrapHtmlTags(rtf, first_tag));
}

}  // namespace kx
