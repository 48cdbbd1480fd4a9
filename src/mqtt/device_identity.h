#pragma once
// Who this machine is to Home Assistant.
#include "mqtt/entities.h"

namespace cs::mqtt {

// The host name, the program's version and a stable identifier: the hash of
// the machine's id (of the host name where the system has none), so that the
// id itself is not given away and a new host name keeps the device.
// power_modes is left false.
DeviceFacts this_device();

}  // namespace cs::mqtt
