// Which URLs a cleaned page may keep. A URL is read as a browser reads it: blanks and C0
// controls around it and every tab, CR and LF inside it are ignored, and the scheme is
// what comes before the first colon when only letters, digits, '+', '-' and '.' (starting
// with a letter) precede it, in any case. The kept URL is that stripped form, so that what
// was judged is what the browser gets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "html/html_cleaner.h"

namespace kx::html {

// What a URL is for.
enum class UrlUse {
  // A link target or citation (href, cite): http, https, mailto, cid, or a fragment; not a
  // relative reference, which a message has nothing to resolve against.
  kLink,
  // A picture to show (img src, srcset, background, CSS url()): cid:, data:image/...,
  // and http or https only with CleanOptions::allow_remote.
  kImage,
  // A font of an @font-face rule: cid: or data: only; fonts never load from afar.
  kFont,
};

// The URL as kept, or nothing when `url` may not stay for `use`.
std::optional<std::string> AllowedUrl(std::string_view url, UrlUse use,
                                      const CleanOptions& options);

// A srcset attribute with only the candidates whose URL may stay as an image and whose
// descriptor is a width ("100w"), a density ("2x") or absent, written as
// "url descriptor, url descriptor"; empty when none is left.
std::string AllowedSrcset(std::string_view srcset, const CleanOptions& options);

}  // namespace kx::html
