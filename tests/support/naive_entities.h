// The HTML entity decoder as literally described — find, replace, search again from the
// start — quadratic and obviously right. Tests and the codec fuzz target compare the real,
// linear decoder against it. Header only, so the fuzz target needs no test library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kx::test {

inline void NaiveReplaceAll(std::u16string& text, const std::u16string& pattern,
                     std::optional<char16_t> replacement) {
  for (;;) {
    const size_t at = text.find(pattern);
    if (at == std::u16string::npos) return;
    size_t length = pattern.size();
    if (at + length < text.size() && text[at + length] == u';') ++length;
    std::u16string rest = text.substr(at + length);
    text.resize(at);
    if (replacement) text.push_back(*replacement);
    text += rest;
  }
}

inline void NaiveDecodeHtmlEntities(std::u16string& text) {
  const std::pair<std::u16string, std::optional<char16_t>> named[] = {
      {u"&brvbar", u'|'}, {u"&deg", u'\u00B0'},   {u"&#176", u'\u00B0'}, {u"&plusmn", u'+'},
      {u"&para", u'\u00B6'}, {u"&amp", u'&'},     {u"&lt", u'<'},        {u"&gt", u'>'},
      {u"&copy", u'c'},   {u"&quot", u'"'},       {u"&apos", u'\''},     {u"&trade", u'T'},
      {u"&nbsp", std::nullopt}, {u"&car", u'\n'}, {u"&ret", u'\r'},
  };
  for (const auto& [name, replacement] : named) NaiveReplaceAll(text, name, replacement);
  for (;;) {
    const size_t at = text.find(u"&#");
    if (at == std::u16string::npos) return;
    size_t q = at + 2;
    const bool hex = q < text.size() && (text[q] == u'x' || text[q] == u'X');
    if (hex) ++q;
    const size_t digits = q;
    uint64_t value = 0;
    while (q < text.size()) {
      const char16_t c = text[q];
      int d = -1;
      if (c >= u'0' && c <= u'9') d = c - u'0';
      if (hex && c >= u'a' && c <= u'f') d = c - u'a' + 10;
      if (hex && c >= u'A' && c <= u'F') d = c - u'A' + 10;
      if (d < 0) break;
      value = std::min<uint64_t>(value * (hex ? 16 : 10) + static_cast<uint64_t>(d), 1 << 20);
      ++q;
    }
    if (q == digits || value > 65534) return;
    if (q < text.size() && text[q] == u';') ++q;
    NaiveReplaceAll(text, text.substr(at, q - at), static_cast<char16_t>(value));
  }
}

}  // namespace kx::test
