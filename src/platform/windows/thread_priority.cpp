#include "platform/thread_priority.h"

#include <windows.h>

namespace cs::platform {

void lower_this_thread_priority() { ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

}  // namespace cs::platform
