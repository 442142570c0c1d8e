// Runs one piece of work per input file on N worker threads and hands the results to the
// calling thread strictly in input order, so the output of -j 4 equals that of -j 1.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kx::cli {

// A one-line progress display on stderr ("[12/340] path"), shown only when stderr is a
// terminal and more than a few files are processed. Lines written to stderr in between
// must go through Clear() first.
class Progress {
 public:
  Progress(size_t total, bool enabled);
  ~Progress();
  void Update(size_t done, const std::string& current);
  void Clear();

 private:
  size_t total_;
  bool enabled_;
  bool shown_ = false;
  long long last_update_ms_ = 0;
};

// True when a progress line should be shown for that many files.
bool WantProgress(size_t file_count);

// work(i) runs on a worker (or inline when jobs <= 1) and must not throw; emit(i, result)
// runs on the calling thread in index order. At most a bounded number of results wait for
// their turn, so memory stays flat on long runs.
template <class Result>
void RunOrdered(size_t count, int jobs, const std::function<Result(size_t)>& work,
                const std::function<void(size_t, Result&)>& emit) {
  if (jobs <= 1 || count <= 1) {
    for (size_t i = 0; i < count; ++i) {
      Result result = work(i);
      emit(i, result);
    }
    return;
  }
  const size_t window = static_cast<size_t>(jobs) * 4;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::optional<Result>> results(count);
  size_t next = 0;     // next index a worker takes
  size_t emitted = 0;  // indices below this are handed out already
  auto worker = [&] {
    for (;;) {
      size_t index;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return next >= count || next < emitted + window; });
        if (next >= count) return;
        index = next++;
      }
      Result result = work(index);
      {
        std::lock_guard lock(mutex);
        results[index].emplace(std::move(result));
      }
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  const size_t thread_count = std::min(static_cast<size_t>(jobs), count);
  threads.reserve(thread_count);
  for (size_t t = 0; t < thread_count; ++t) threads.emplace_back(worker);
  for (size_t i = 0; i < count; ++i) {
    Result result;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return results[i].has_value(); });
      result = std::move(*results[i]);
      results[i].reset();
    }
    emit(i, result);
    {
      std::lock_guard lock(mutex);
      emitted = i + 1;
    }
    changed.notify_all();
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace kx::cli
