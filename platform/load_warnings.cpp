/*
 * Keeps load findings up to a cap and counts the rest, so memory stays bounded.
 */
#include "platform/load_warnings.h"

namespace kx {

void LoadWarnings::Add(std::string where, std::string what) {
  if (items_.size() >= kMaxLoadWarnings) {
    ++dropped_;
    return;
  }
  items_.push_back(LoadWarning{std::move(where), std::move(what)});
}

void LoadWarnings::Append(const LoadWarnings& other) {
  for (const LoadWarning& warning : other.items_) Add(warning.where, warning.what);
  // Add already counted the overflow: 150 kept here plus 100 kept and 5 dropped there gives 200
  // kept, 55 dropped.
  dropped_ += other.dropped_;
}

void LoadWarnings::Clear() {
  items_.clear();
  dropped_ = 0;
}

std::string FormatLoadWarning(const LoadWarning& warning) {
  return warning.where.empty() ? warning.what : warning.where + ": " + warning.what;
}

}  // namespace kx
