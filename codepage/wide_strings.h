// TWideStrings: a minimal ordered list of UTF-16 strings.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kx {

struct TWString {
  std::u16string Value;
};

class TWideStrings {
 public:
  TWideStrings() = default;
  virtual ~TWideStrings() { Clear(); }
  TWideStrings(const TWideStrings&) = delete;
  TWideStrings& operator=(const TWideStrings&) = delete;

  int Add(const std::u16string& s);
  // The entry, or "" when the index is outside 0..Count-1.
  std::u16string Get(int index) const;
  int Count() const { return static_cast<int>(items_.size()); }
  void Clear() { items_.clear(); }
  // Every entry followed by CR LF.
  virtual std::u16string GetText() const;

 private:
  std::vector<std::unique_ptr<TWString>> items_;
};

}  // namespace kx
