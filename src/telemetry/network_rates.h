#pragma once
// Bytes per second of each network interface between two counter readings.
#include "foundation/json.h"
#include "platform/os_counters.h"

namespace cs::telemetry {

// {interface: {"receive": bytes/s, "transmit": bytes/s}} for the interfaces
// of both readings; nothing for a window of no time. A counter that went back
// (the interface was reset) counts as 0.
Json interface_rates(const platform::NetIoByInterface& before, const platform::NetIoByInterface& after,
                     double seconds);

}  // namespace cs::telemetry
