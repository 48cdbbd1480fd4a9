#pragma once
// The display loop: keeps the screen linked, cycles the playlist of panels and
// sends a frame on every tick.
#include "service/app_state.h"
#include "device/display_link.h"
#include "foundation/service_counters.h"

namespace cs::playback {

// Runs until state.is_running turns false, then switches the screen off
// (close_link) and stops the GPU monitor. Never throws. Records the link's
// state and each drawn tick's duration in counters.
void run_display_loop(service::AppState& state, device::DisplayLink& link, ServiceCounters& counters);

}  // namespace cs::playback
