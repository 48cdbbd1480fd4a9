#pragma once

namespace cs::test {

// A TCP port on the loopback address that nothing listens on at the moment of
// the call. Throws when none can be had.
int free_loopback_port();

}  // namespace cs::test
