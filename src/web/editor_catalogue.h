#pragma once
// The editor's catalogue of data-source options, from the date, the live
// telemetry tables and Home Assistant, and the list of fonts.
#include "foundation/json.h"
#include "platform/host_system.h"
#include "platform/shared_memory.h"
#include "telemetry/http_fetch.h"
#include "telemetry/telemetry_store.h"

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace cs::web {

Json source_options(const telemetry::TelemetryTables& tables, platform::HostSystem system,
                    const platform::SharedMemoryBytes& aida64);

// The whole catalogue in its order: the date's options, source_options, Home
// Assistant's (only with both its address and its token set).
// On Windows `aida64` is AIDA64's block as the caller read it.
Json build_catalogue(const telemetry::TelemetryStore& telemetry, platform::HostSystem host_system, const std::tm& local,
                     const telemetry::FetchLimits& limits, const platform::SharedMemoryBytes& aida64 = {});

// Names without extension of the .ttf/.otf files (any case) in a folder.
std::vector<std::string> get_available_fonts(const std::filesystem::path& fonts_dir);

}  // namespace cs::web
