#include "html/html_cleaner.h"

namespace kx::html {

std::string ContentSecurityPolicy(const CleanOptions& options) {
  std::string policy = "default-src 'none'; style-src 'unsafe-inline'; img-src data: cid:";
  if (options.allow_remote) policy += " http: https:";
  return policy;
}

// Placeholder until the cleaner lands: keeps the text only.
std::string CleanHtml(std::string_view html, const CleanOptions& options) {
  std::string out = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta http-equiv=\""
                    "Content-Security-Policy\" content=\"" + ContentSecurityPolicy(options) +
                    "\"></head><body>";
  for (char c : html) {
    if (c == '<') out += "&lt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  out += "</body></html>";
  return out;
}

}  // namespace kx::html
