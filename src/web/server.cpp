#include "web/server.h"

namespace cs {

// Placeholder until the web admin lands.
void run_web_server(AppState&, int) {}

}  // namespace cs
