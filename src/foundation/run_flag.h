#pragma once
// The service's run flag: true until a stop is asked for. A thread with
// nothing else to do sleeps on it instead of looking at it on a timer, so the
// stop must be made through clear_run_flag.
#include <atomic>

namespace cs {

inline void clear_run_flag(std::atomic<bool>& flag) {
  flag = false;
  flag.notify_all();
}

// Returns once the flag is false.
inline void wait_for_stop(const std::atomic<bool>& flag) {
  while (flag.load()) flag.wait(true);
}

}  // namespace cs
