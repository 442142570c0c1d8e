// The last few answers a thread had from a table shared by all threads (code-page tables,
// charset tables), kept so that asking again takes no lock.
#pragma once

#include <array>
#include <cstddef>

namespace kx::detail {

// Use one per question, as a thread_local: Find before taking the table's lock, Remember
// what the table answered. The oldest answer makes room for a new one. A mailbox has a
// handful of code pages, so a few answers cover the values of many messages.
template <class Key, class Value, size_t kSlots = 4>
class ThreadMemo {
 public:
  const Value* Find(const Key& key) const {
    for (size_t i = 0; i < used_; ++i) {
      if (slots_[i].key == key) return &slots_[i].value;
    }
    return nullptr;
  }
  void Remember(const Key& key, const Value& value) {
    slots_[next_] = Slot{key, value};
    next_ = (next_ + 1) % kSlots;
    if (used_ < kSlots) ++used_;
  }

 private:
  struct Slot {
    Key key{};
    Value value{};
  };
  std::array<Slot, kSlots> slots_{};
  size_t used_ = 0;
  size_t next_ = 0;
};

}  // namespace kx::detail
