#pragma once
// Scheduling weight of threads that serve others (the web admin): under a full
// load they yield to the screen's display loop and the collector.

namespace cs::platform {

// Lowers the calling thread's priority. On Linux the threads it starts from
// then on inherit it; on Windows only the calling thread is lowered.
void lower_this_thread_priority();

}  // namespace cs::platform
