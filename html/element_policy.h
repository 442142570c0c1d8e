// Which elements and attributes of message HTML a cleaned page keeps.
#pragma once

#include <gumbo.h>

#include <string_view>

namespace kx::html {

enum class ElementAction {
  kKeep,    // written with its allowed attributes and its content
  kUnwrap,  // left out, its content kept in its place
  kDrop,    // left out with all it holds
};

// What becomes of an HTML element with `tag` in the body. Elements gumbo has no tag for
// (Outlook's o:p and v:shape, custom elements) are unwrapped; SVG and MathML elements are
// dropped whatever their tag (the caller sees the namespace).
ElementAction ActionFor(GumboTag tag);

// Elements written without an end tag.
bool IsVoidElement(GumboTag tag);

// What kind of value an attribute holds, for the attributes that may stay.
enum class AttributeKind {
  kNone,      // not allowed on this element: dropped
  kPlain,     // kept as it is
  kLink,      // a link target: url_policy.h, UrlUse::kLink
  kImage,     // an image source: UrlUse::kImage
  kSrcset,    // image candidates: AllowedSrcset
  kStyle,     // declarations: CleanStyleDeclarations
  kFragment,  // "#name" only (usemap)
};

// What the attribute `name` (lower case, as the parser gives it) of a kept element with
// `tag` is, or kNone when it goes. <body> is asked too.
AttributeKind AttributeKindFor(GumboTag tag, std::string_view name);

}  // namespace kx::html
