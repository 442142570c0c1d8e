// Reading MIME header parameters. The value is walked once from left to right; every loop
// moves forward through it, so a hostile header costs time in proportion to its length.
#include "kxmsg/eml_params.h"

#include <algorithm>
#include <map>

#include "platform/ascii.h"

namespace kx {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "%XX" escapes of an extended value; a "%" that starts no escape stays.
std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One "name=value" as written, before the sections of RFC 2231 are put together.
struct RawParameter {
  std::string name;  // lower-cased, marks removed
  int section = -1;  // "name*2" gives 2; -1 without a section number
  bool extended = false;
  std::string value;
};

// Splits the written name into its base, its section and its extended mark:
// "name", "name*", "name*0", "name*0*".
RawParameter SplitName(std::string_view written) {
  RawParameter raw;
  std::string_view name = written;
  if (!name.empty() && name.back() == '*') {
    raw.extended = true;
    name.remove_suffix(1);
  }
  if (const size_t star = name.rfind('*'); star != std::string_view::npos) {
    const std::string_view digits = name.substr(star + 1);
    // Sections beyond a few thousand are no real header's; such a name is kept whole.
    if (!digits.empty() && digits.size() <= 4 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      raw.section = std::stoi(std::string(digits));
      name = name.substr(0, star);
    }
  }
  raw.name.reserve(name.size());
  for (char c : name) raw.name += LowerAscii(c);
  return raw;
}

}  // namespace

TMimeHeaderValue::TMimeHeaderValue(std::string_view text) {
  size_t pos = text.find(';');
  std::string_view token = Trim(text.substr(0, pos));
  // A comment after the token ("text/plain (plain text)") is not part of it.
  if (const size_t cut = token.find_first_of(" \t("); cut != std::string_view::npos) {
    token = token.substr(0, cut);
  }
  token_.reserve(token.size());
  for (char c : token) token_ += LowerAscii(c);

  std::vector<RawParameter> raws;
  while (pos != std::string_view::npos && pos < text.size()) {
    ++pos;  // the ";"
    while (pos < text.size() && (IsBlank(text[pos]) || text[pos] == ';')) ++pos;
    if (pos >= text.size()) break;
    const size_t stop = text.find_first_of("=;", pos);
    if (stop == std::string_view::npos || text[stop] == ';') {
      pos = stop;  // a word without "=" names nothing
      continue;
    }
    const std::string_view name = Trim(text.substr(pos, stop - pos));
    pos = stop + 1;
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    std::string value;
    if (pos < text.size() && text[pos] == '"') {
      // A quoted string: a backslash takes the next character as it is. Without its
      // closing quote it runs to the end of the header.
      ++pos;
      while (pos < text.size() && text[pos] != '"') {
        if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
        value += text[pos++];
      }
      pos = text.find(';', pos);
    } else {
      const size_t end = text.find(';', pos);
      value = std::string(Trim(text.substr(pos, end == std::string_view::npos ? end : end - pos)));
      pos = end;
    }
    if (name.empty()) continue;
    RawParameter raw = SplitName(name);
    raw.value = std::move(value);
    raws.push_back(std::move(raw));
  }

  // Sections of one name are joined in the order of their numbers, from 0 up to the first
  // one missing; the charset and language lead the first extended section.
  std::map<std::string, std::map<int, const RawParameter*>> sections;
  for (const RawParameter& raw : raws) {
    if (raw.section >= 0) sections[raw.name].emplace(raw.section, &raw);
  }
  auto add = [this](TMimeParameter parameter) {
    for (TMimeParameter& existing : parameters_) {
      if (existing.name != parameter.name) continue;
      if (parameter.extended && !existing.extended) existing = std::move(parameter);
      return;
    }
    parameters_.push_back(std::move(parameter));
  };
  for (const RawParameter& raw : raws) {
    TMimeParameter parameter;
    parameter.name = raw.name;
    if (raw.section < 0) {
      parameter.extended = raw.extended;
      parameter.value = raw.value;
    } else {
      auto found = sections.find(raw.name);
      if (found == sections.end()) continue;  // joined already
      const auto& parts = found->second;
      const bool has_first = parts.contains(0);
      for (int expect = 0;; ++expect) {
        const auto part = parts.find(expect);
        if (part == parts.end()) break;
        const RawParameter& piece = *part->second;
        parameter.extended = parameter.extended || piece.extended;
        parameter.value += piece.extended ? PercentDecode(piece.value) : piece.value;
        if (expect == 0 && piece.extended) {
          // charset'language'text: the escapes of the charset and language are none of
          // the text's, so they are split off the written value.
          const size_t first = piece.value.find('\'');
          const size_t second =
              first == std::string::npos ? std::string::npos : piece.value.find('\'', first + 1);
          if (second != std::string::npos) {
            parameter.charset = piece.value.substr(0, first);
            parameter.value = PercentDecode(std::string_view(piece.value).substr(second + 1));
          }
        }
      }
      sections.erase(found);
      if (!has_first) continue;  // sections without their first one name nothing
    }
    if (raw.section < 0 && raw.extended) {
      const size_t first = parameter.value.find('\'');
      const size_t second =
          first == std::string::npos ? std::string::npos : parameter.value.find('\'', first + 1);
      if (second != std::string::npos) {
        parameter.charset = parameter.value.substr(0, first);
        parameter.value = PercentDecode(std::string_view(parameter.value).substr(second + 1));
      } else {
        parameter.value = PercentDecode(parameter.value);
      }
    }
    add(std::move(parameter));
  }
}

const TMimeParameter* TMimeHeaderValue::Find(std::string_view name) const {
  for (const TMimeParameter& parameter : parameters_) {
    if (parameter.name.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      same = parameter.name[i] == LowerAscii(name[i]);
    }
    if (same) return &parameter;
  }
  return nullptr;
}

}  // namespace kx
