/*
 * Keeps strings in insertion order, read back singly or joined.
 */
#include "codepage/wide_strings.h"

namespace kx {

int TWideStrings::Add(const std::u16string& s) {
  items_.push_back(std::make_unique<TWString>(TWString{s}));
  // Index of the entry just added, 0 for the first.
  return Count() - 1;
}

std::u16string TWideStrings::Get(int index) const {
  // Rejects negatives before the cast turns -1 into a huge index.
  if (index < 0 || index >= Count()) return {};
  return items_[static_cast<size_t>(index)]->Value;
}

std::u16string TWideStrings::GetText() const {
  std::u16string text;
  for (const auto& item : items_) {
    text += item->Value;
    text += u"\r\n";
  }
  return text;
}

}  // namespace kx
