// What a reader skipped or salvaged while loading a damaged file: one entry per finding,
// naming where (a sector, a directory entry, a storage path, a byte offset) and why. A
// sound file loads without any; the load itself succeeds or fails as before, the warnings
// only tell a complete message from a salvaged one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kx {

struct LoadWarning {
  std::string where;  // "sector 12", "/__attach_version1.0_#00000000", "offset 0x1F4"
  std::string what;   // "the sector chain loops", ...

  bool operator==(const LoadWarning&) const = default;
};

// At most this many warnings are kept per load; a file damaged everywhere would otherwise
// cost memory in proportion to its damage. Further ones are only counted.
inline constexpr size_t kMaxLoadWarnings = 200;

class LoadWarnings {
 public:
  void Add(std::string where, std::string what);
  // Adds another set's warnings (and its count of dropped ones) after these.
  void Append(const LoadWarnings& other);
  void Clear();

  const std::vector<LoadWarning>& Items() const { return items_; }
  bool Empty() const { return items_.empty() && dropped_ == 0; }
  // Warnings beyond the cap, counted but not kept.
  size_t Dropped() const { return dropped_; }
  size_t Total() const { return items_.size() + dropped_; }

 private:
  std::vector<LoadWarning> items_;
  size_t dropped_ = 0;
};

// "where: what", the form the command prints.
std::string FormatLoadWarning(const LoadWarning& warning);

}  // namespace kx
