#pragma once
// The service's side of the power helper (power/linux/power_helper.h).
#include "power/power_profiles.h"

#include <chrono>
#include <filesystem>
#include <memory>

namespace cs::power {

// Where the packaged helper listens.
inline const std::filesystem::path kPowerHelperSocket = "/run/casescreen/power.sock";

// Sends one request and waits for its answer; throws with the helper's reason
// (or why it could not be asked) unless it answered "ok".
void send_power_request(const std::filesystem::path& socket, PowerMode mode, ModelType model,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The collector's power profiles: through the helper when this process cannot
// gain rights any more (a confined service) and the helper's socket exists,
// otherwise the library loaded here from the resource directory.
std::unique_ptr<PowerProfiles> open_power_profiles(const std::filesystem::path& resource_dir,
                                                   const std::filesystem::path& helper_socket = kPowerHelperSocket);

}  // namespace cs::power
