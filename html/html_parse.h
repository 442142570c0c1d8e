// A document parsed by the HTML5 parser (gumbo), owned whole. Only html/ sees the
// parser's header.
//
// The parser's own teardown walks the tree recursively, which a hostile document nested a
// few hundred thousand elements deep turns into a stack overflow; here every block the
// parser allocates is chained in a list, and the tree is freed by walking that list.
#pragma once

#include <gumbo.h>

#include <cstddef>
#include <string>

namespace kx::html {

class ParsedHtml {
 public:
  // Parses `text` (UTF-8; bytes that are not are read as U+FFFD) as a whole document.
  explicit ParsedHtml(std::string text);
  ~ParsedHtml();
  ParsedHtml(const ParsedHtml&) = delete;
  ParsedHtml& operator=(const ParsedHtml&) = delete;

  // The document node, and its <html> element.
  const GumboNode* document() const { return output_->document; }
  const GumboNode* root() const { return output_->root; }

 private:
  // Heads each block the parser allocates; the blocks form a ring through `chain_`.
  struct alignas(alignof(std::max_align_t)) Link {
    Link* previous;
    Link* next;
  };

  static void* Allocate(void* self, size_t size);
  static void Deallocate(void* self, void* block);

  std::string text_;  // the parser's tree points into it
  Link chain_{&chain_, &chain_};
  GumboOutput* output_ = nullptr;
};

}  // namespace kx::html
