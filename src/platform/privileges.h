#pragma once
// Whether this process can still be given rights by a set-user-id program
// such as sudo. A service started with no_new_privs (systemd's
// NoNewPrivileges=) cannot: it runs its tools directly, with the capabilities
// its unit hands down to them.

namespace cs::platform {

bool may_gain_privileges();

}  // namespace cs::platform
