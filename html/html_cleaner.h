// Message HTML is written from untrusted input: whatever a sender put in a body. Before any
// HTML of a message leaves the library (reports, bodies, the viewer), it is parsed as a
// browser parses it (an HTML5 parser) and written back through an allow-list, so that the
// page can run nothing, fetch nothing remote unless asked, and carries its own policy.
#pragma once

#include <string>
#include <string_view>

namespace kx::html {

struct CleanOptions {
  // Keep remote (http, https) image sources: img src and srcset, background attributes and
  // the images of CSS (url(), image-set()). Nothing else remote is ever kept (style sheets,
  // fonts, frames), and scripts never are.
  bool allow_remote = false;
};

// The Content-Security-Policy of a cleaned page: no scripts, objects or frames of its own,
// no remote loads (but remote images with `allow_remote`), inline styles, and images from
// data: and cid: URLs.
std::string ContentSecurityPolicy(const CleanOptions& options = {});

// `html` (UTF-8; bytes that are not are read as U+FFFD) parsed as a browser would and
// written back as a whole UTF-8 document through the allow-list:
//   <!DOCTYPE html><html><head><meta charset="utf-8"><meta http-equiv=
//   "Content-Security-Policy" content="..."> (the page's title and cleaned style sheets)
//   </head><body (cleaned attributes)>(cleaned content)</body></html>
// Cleaning is idempotent: CleanHtml(CleanHtml(x)) == CleanHtml(x). (A page is cleaned
// again until the parser reads it back as written, which mail does at once; one that has
// not settled after a few passes is written as its text alone.) Elements nested deeper
// than the parser may safely go lose their tags, not their text (parser_bounds.h).
std::string CleanHtml(std::string_view html, const CleanOptions& options = {});

}  // namespace kx::html
