#include "html/html_parse.h"

#include <cstdlib>
#include <utility>

namespace kx::html {

ParsedHtml::ParsedHtml(std::string text) : text_(std::move(text)) {
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &ParsedHtml::Allocate;
  options.deallocator = &ParsedHtml::Deallocate;
  options.userdata = this;
  // Parse errors are of no use here, and a broken document would pile them up.
  options.max_errors = 0;
  output_ = gumbo_parse_with_options(&options, text_.data(), text_.size());
}

ParsedHtml::~ParsedHtml() {
  // Everything the parser still holds, tree and all, without its recursive teardown.
  Link* link = chain_.next;
  while (link != &chain_) {
    Link* next = link->next;
    std::free(link);
    link = next;
  }
}

void* ParsedHtml::Allocate(void* self, size_t size) {
  auto* owner = static_cast<ParsedHtml*>(self);
  auto* link = static_cast<Link*>(std::malloc(sizeof(Link) + size));
  // The parser has no way of failing an allocation; neither has this.
  if (!link) std::abort();
  link->previous = &owner->chain_;
  link->next = owner->chain_.next;
  owner->chain_.next->previous = link;
  owner->chain_.next = link;
  return link + 1;
}

void ParsedHtml::Deallocate(void* /*self*/, void* block) {
  if (!block) return;
  Link* link = static_cast<Link*>(block) - 1;
  link->previous->next = link->next;
  link->next->previous = link->previous;
  std::free(link);
}

}  // namespace kx::html
