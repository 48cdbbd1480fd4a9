#pragma once
// A short-lived pool for the remote polls: up to kMaxFetchWorkers threads run the
// fetches, while the calling thread applies each result in the order the fetches
// finish. Returns once every fetch has finished and every result was applied.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace cs::telemetry {

inline constexpr std::size_t kMaxFetchWorkers = 8;

// fetch(i) -> R runs on a worker and must not touch shared state;
// apply(i, R&&) runs on the calling thread.
template <typename Fetch, typename Apply>
void run_fetch_pool(std::size_t count, Fetch fetch, Apply apply, std::size_t max_workers = kMaxFetchWorkers) {
  using Result = decltype(fetch(std::size_t{0}));
  if (count == 0) return;

  std::mutex m;
  std::condition_variable done_cv;
  std::size_t next = 0;
  std::deque<std::pair<std::size_t, std::optional<Result>>> finished;

  auto worker = [&] {
    for (;;) {
      std::size_t i;
      {
        std::lock_guard lock(m);
        if (next >= count) return;
        i = next++;
      }
      std::optional<Result> r;
      try {
        r.emplace(fetch(i));
      } catch (...) {
        // A fetch reports its own failures; anything escaping leaves no result.
      }
      {
        std::lock_guard lock(m);
        finished.emplace_back(i, std::move(r));
      }
      done_cv.notify_one();
    }
  };

  std::vector<std::thread> workers;
  const std::size_t wanted = std::min(count, max_workers == 0 ? std::size_t{1} : max_workers);
  for (std::size_t w = 0; w < wanted; ++w) {
    try {
      workers.emplace_back(worker);
    } catch (...) {
      break;  // out of threads: run with the ones we have
    }
  }
  if (workers.empty()) worker();  // not even one thread: fetch here

  std::exception_ptr apply_failure;
  for (std::size_t applied = 0; applied < count; ++applied) {
    std::pair<std::size_t, std::optional<Result>> item;
    {
      std::unique_lock lock(m);
      done_cv.wait(lock, [&] { return !finished.empty(); });
      item = std::move(finished.front());
      finished.pop_front();
    }
    if (!item.second) continue;
    try {
      apply(item.first, std::move(*item.second));
    } catch (...) {
      if (!apply_failure) apply_failure = std::current_exception();
    }
  }
  for (auto& t : workers) t.join();
  if (apply_failure) std::rethrow_exception(apply_failure);
}

}  // namespace cs::telemetry
