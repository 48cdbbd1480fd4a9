#pragma once
// The collector's host steps: what one platform measures itself, between the
// common start and the remote polls that every platform runs. Each platform
// defines these two functions in its own folder (linux/, windows/).
#include "telemetry/collector_loop.h"

#include <memory>

namespace cs::telemetry {

// What the host steps keep between cycles (sensor library, power library, GPU
// monitor, disk lists); defined by the platform.
struct HostCollector;

// Set-up once, after the common start (Linux: RyzenAdj except on the Intel
// model, libsensors, the Intel GPU monitor).
std::shared_ptr<HostCollector> collector_setup_host(const CollectorState& state, const CollectorEnv& env);

// The host's part of one cycle: sampling, disks, temperatures, the snapshot,
// the host tables and the power step. Throws what a step throws.
void collector_cycle_host(const CollectorState& state, const CollectorEnv& env, HostCollector& host);

}  // namespace cs::telemetry
