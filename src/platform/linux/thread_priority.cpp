#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace cs::platform {

namespace {
// Nice 10 weighs about a tenth of nice 0 with the Linux scheduler.
constexpr int kLowerNice = 10;
}  // namespace

void lower_this_thread_priority() {
  // On Linux a thread's nice value is its own and passes to the threads it starts.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  ::setpriority(PRIO_PROCESS, tid, kLowerNice);
}

}  // namespace cs::platform
