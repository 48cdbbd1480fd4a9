#pragma once
// The id the system gives this installation: it stays when the host name
// changes, and differs between two machines cloned apart.

#include <string>

namespace cs::platform {

// /etc/machine-id (or D-Bus's copy) on Linux, the MachineGuid that Windows
// keeps under HKLM\SOFTWARE\Microsoft\Cryptography; "" when the system has none.
std::string this_machine_id();

}  // namespace cs::platform
