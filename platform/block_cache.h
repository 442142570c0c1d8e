// Freed blocks of one size, kept per thread for the next allocation of that size.
#pragma once

#include <cstddef>
#include <new>

namespace kx {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// For a class whose objects of one size are made and dropped by the thousand (tree nodes,
// streams): up to `kLimit` freed blocks of `kSize` bytes are kept per thread and handed
// out again without the general allocator. The bound keeps a thread that once held a huge
// tree from keeping all of it. Each thread has its own, so no lock is taken. Builds that
// check memory use (address sanitizer) keep none: they see every block allocated and
// freed on its own. A block freed after the thread's cache is gone (late in its exit)
// goes straight back.
template <size_t kSize, size_t kLimit>
class ThreadBlockCache {
 public:
  static void* Take() { return Local().TakeOne(); }
  static void Give(void* block) { Local().GiveOne(block); }

 private:
  struct Free {
    Free* next;
  };
  static_assert(kSize >= sizeof(Free));
  static constexpr size_t kKept = kAddressSanitizer ? 0 : kLimit;

  ThreadBlockCache() = default;
  ThreadBlockCache(const ThreadBlockCache&) = delete;
  ThreadBlockCache& operator=(const ThreadBlockCache&) = delete;
  ~ThreadBlockCache() {
    while (head_ != nullptr) ::operator delete(Pop());
    count_ = kKept;  // full from now on
  }

  static ThreadBlockCache& Local() {
    thread_local ThreadBlockCache cache;
    return cache;
  }
  void* TakeOne() { return head_ != nullptr ? Pop() : ::operator new(kSize); }
  void GiveOne(void* block) {
    if (count_ >= kKept) {
      ::operator delete(block);
      return;
    }
    head_ = ::new (block) Free{head_};
    ++count_;
  }
  void* Pop() {
    Free* block = head_;
    head_ = block->next;
    --count_;
    return block;
  }

  Free* head_ = nullptr;
  size_t count_ = 0;
};

}  // namespace kx
