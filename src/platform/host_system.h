#pragma once
// Which system the service runs on. Value resolution and the editor's
// catalogue read the tables of that system; the entry asks the platform layer
// once and hands the answer to the threads, so tests can pick either system.

namespace cs::platform {

enum class HostSystem { linux_host, windows_host };

// The system this build runs on.
HostSystem this_host_system();

}  // namespace cs::platform
