#include "html/url_policy.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/ascii.h"

namespace kx::html {

namespace {

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The URL as the browser's URL parser sees it: without the blanks and C0 controls around
// it, and without any tab, CR or LF inside.
std::string Stripped(std::string_view url) {
  size_t begin = 0;
  size_t end = url.size();
  while (begin < end && static_cast<unsigned char>(url[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(url[end - 1]) <= 0x20) --end;
  std::string stripped;
  stripped.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    if (url[i] != '\t' && url[i] != '\r' && url[i] != '\n') stripped += url[i];
  }
  return stripped;
}

// The scheme in lower case, or empty for a reference without one (relative).
std::string SchemeOf(std::string_view url) {
  if (url.empty() || !IsAsciiAlpha(url[0])) return {};
  for (size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return LowerAsciiCopy(url.substr(0, i));
    if (!IsAsciiAlpha(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

// A data: URL whose media type is an image type ("data:image/png;base64,...").
bool IsImageData(std::string_view url) {
  std::string_view rest = url.substr(5);  // after "data:"
  const size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return false;
  std::string_view type = rest.substr(0, std::min(comma, rest.find(';')));
  while (!type.empty() && IsAsciiWhitespace(type.front())) type.remove_prefix(1);
  while (!type.empty() && IsAsciiWhitespace(type.back())) type.remove_suffix(1);
  const std::string lower = LowerAsciiCopy(type);
  return lower.size() > 6 && lower.starts_with("image/");
}

bool Allowed(std::string_view url, UrlUse use, const CleanOptions& options) {
  const std::string scheme = SchemeOf(url);
  switch (use) {
    case UrlUse::kLink:
      // A message has no address of its own: a relative reference would resolve against
      // wherever its page was saved (other files, other hosts with "//"). Fragments stay.
      if (scheme.empty()) return url.empty() || url.front() == '#';
      return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "cid";
    case UrlUse::kImage:
      if (scheme == "cid") return true;
      if (scheme == "data") return IsImageData(url);
      return options.allow_remote && (scheme == "http" || scheme == "https");
    case UrlUse::kFont:
      return scheme == "cid" || scheme == "data";
  }
  return false;
}

// A srcset descriptor: a width ("640w") or a pixel density ("2x", "1.5x").
bool IsSrcsetDescriptor(std::string_view descriptor) {
  if (descriptor.size() < 2) return false;
  const char unit = descriptor.back();
  const std::string_view number = descriptor.substr(0, descriptor.size() - 1);
  if (unit == 'w') {
    for (const char c : number) {
      if (!IsAsciiDigit(c)) return false;
    }
    return true;
  }
  if (unit != 'x') return false;
  bool digits = false;
  bool point = false;
  for (const char c : number) {
    if (IsAsciiDigit(c)) {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits && number.back() != '.';
}

}  // namespace

std::optional<std::string> AllowedUrl(std::string_view url, UrlUse use,
                                      const CleanOptions& options) {
  std::string stripped = Stripped(url);
  if (use != UrlUse::kLink && stripped.empty()) return std::nullopt;
  if (!Allowed(stripped, use, options)) return std::nullopt;
  return stripped;
}

// Candidates are read as browsers read them: a URL runs to the next blank (commas at its
// end separate it from the next candidate), its descriptors to the next comma outside
// parentheses.
std::string AllowedSrcset(std::string_view srcset, const CleanOptions& options) {
  std::string kept;
  size_t i = 0;
  while (i < srcset.size()) {
    while (i < srcset.size() && (IsAsciiWhitespace(srcset[i]) || srcset[i] == ',')) ++i;
    if (i == srcset.size()) break;
    const size_t url_begin = i;
    while (i < srcset.size() && !IsAsciiWhitespace(srcset[i])) ++i;
    std::string_view url = srcset.substr(url_begin, i - url_begin);
    std::vector<std::string_view> descriptors;
    if (url.ends_with(',')) {
      while (url.ends_with(',')) url.remove_suffix(1);
    } else {
      // Descriptors: blank-separated words up to a comma outside parentheses.
      int parentheses = 0;
      size_t word_begin = i;
      for (; i <= srcset.size(); ++i) {
        const bool end = i == srcset.size() || (srcset[i] == ',' && parentheses == 0);
        if (end || (IsAsciiWhitespace(srcset[i]) && parentheses == 0)) {
          if (i > word_begin) descriptors.push_back(srcset.substr(word_begin, i - word_begin));
          word_begin = i + 1;
          if (end) break;
        } else if (srcset[i] == '(') {
          ++parentheses;
        } else if (srcset[i] == ')' && parentheses > 0) {
          --parentheses;
        }
      }
      if (i < srcset.size()) ++i;  // the comma
    }
    if (url.empty() || descriptors.size() > 1) continue;
    if (descriptors.size() == 1 && !IsSrcsetDescriptor(descriptors[0])) continue;
    const std::optional<std::string> allowed = AllowedUrl(url, UrlUse::kImage, options);
    // A URL that now ends in a comma would lose it when read again.
    if (!allowed || allowed->empty() || allowed->back() == ',') continue;
    if (!kept.empty()) kept += ", ";
    kept += *allowed;
    if (!descriptors.empty()) {
      kept += ' ';
      kept += descriptors[0];
    }
  }
  return kept;
}

}  // namespace kx::html
