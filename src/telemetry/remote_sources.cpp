#include "telemetry/remote_sources.h"

namespace cs {

// Placeholder until the remote polls land: nothing is fetched.
void poll_home_assistant(AppState&, const std::string&, const std::string&, const std::vector<std::string>&) {}
void poll_http_sources(AppState&) {}

}  // namespace cs
