// Feeds arbitrary bytes to the HTML cleaner as a message's HTML body and checks what must
// always hold: the page is a whole document with the policy at its head, cleaning it again
// changes nothing, and outside its text there is no script, no event handler and no
// javascript: URL. (Inputs of odd length are cleaned with remote images allowed.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "html/html_cleaner.h"

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return lower;
}

// The cleaner writes tags with every attribute value in double quotes, and never a raw
// '<', '>' or '"' inside one; style sheets hold no '<'. So its markup can be read simply:
// each tag runs from '<' to the next '>', each style sheet to the next '<'.
void CheckMarkup(const std::string& page) {
  const std::string lower = Lower(page);
  if (lower.find("<script") != std::string::npos) __builtin_trap();
  size_t i = 0;
  while ((i = lower.find('<', i)) != std::string::npos) {
    const size_t end = lower.find('>', i);
    if (end == std::string::npos) __builtin_trap();
    const std::string_view tag = std::string_view(lower).substr(i, end + 1 - i);
    if (tag.find("javascript:") != std::string_view::npos) __builtin_trap();
    // Attribute names follow a blank outside a value.
    bool in_value = false;
    for (size_t k = 1; k + 2 < tag.size(); ++k) {
      if (tag[k] == '"') in_value = !in_value;
      if (!in_value && tag[k] == ' ' && tag[k + 1] == 'o' && tag[k + 2] == 'n') __builtin_trap();
    }
    if (tag == "<style>") {
      const size_t sheet_end = lower.find('<', end);
      if (sheet_end == std::string::npos || lower.compare(sheet_end, 8, "</style>") != 0) {
        __builtin_trap();
      }
      const std::string_view sheet = std::string_view(lower).substr(end, sheet_end - end);
      if (sheet.find("javascript:") != std::string_view::npos ||
          sheet.find("expression(") != std::string_view::npos) {
        __builtin_trap();
      }
    }
    i = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  kx::html::CleanOptions options;
  options.allow_remote = size % 2 == 1;

  const std::string page = kx::html::CleanHtml(html, options);
  if (!page.starts_with("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta http-equiv=\""
                        "Content-Security-Policy\" content=\"" +
                        kx::html::ContentSecurityPolicy(options) + "\">") ||
      !page.ends_with("</body></html>")) {
    __builtin_trap();
  }
  CheckMarkup(page);
  if (kx::html::CleanHtml(page, options) != page) __builtin_trap();
  return 0;
}
