#pragma once
#include "base/app_state.h"

namespace cs {

// The web server thread's body ("thread_process"): serves the admin on
// 0.0.0.0:port until the process ends.
void run_web_server(AppState& state, int port = 5123);

}  // namespace cs
