#pragma once
// The editor's catalogue of data-source options, from the date, the live
// telemetry tables and Home Assistant, and the list of fonts.
#include "platform/host_system.h"
#include "telemetry/telemetry_store.h"
#include "foundation/json.h"
#include "platform/shared_memory.h"

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace cs::web {

Json date_options(const std::tm& local);
Json storage_options();
Json get_api_option();
// The flat keys of the running system's table (six on Linux, eight on
// Windows); throws when a key is not in the table yet.
Json flat_key_options(const Json& flat_table, platform::HostSystem system);
Json format_system_options(const Json& hardware_tree);
Json format_temperature_data(const Json& system_info);
Json format_sensors_data(const Json& sensors_data);
// Home Assistant entities of /api/states whose id begins "sensor.".
Json home_assistant_options(const std::string& ha_url, const std::string& ha_token, long connect_timeout_ms,
                            long read_timeout_ms);

// AIDA64's sensors from its block as read (none while AIDA64 does not run);
// a block that could not be read prints "读取失败: " and the reason.
Json aida64_options(const platform::SharedMemoryBytes& block);

// The options between the date's and Home Assistant's: storage, the API, the
// flat keys, the hardware tree, the snapshot tree, then AIDA64's block (Windows)
// or the sensor chips (Linux). Failures are printed and leave it shorter.
Json source_options(const telemetry::TelemetryTables& tables, platform::HostSystem system,
                    const platform::SharedMemoryBytes& aida64);

// The whole catalogue in its order: the date's options, source_options, Home
// Assistant's (only with both its address and its token set).
// On Windows `aida64` is AIDA64's block as the caller read it.
Json build_catalogue(const telemetry::TelemetryStore& telemetry, platform::HostSystem host_system, const std::tm& local,
                     long connect_timeout_ms, long read_timeout_ms, const platform::SharedMemoryBytes& aida64 = {});

// Names without extension of the .ttf/.otf files (any case) in a folder.
std::vector<std::string> get_available_fonts(const std::filesystem::path& fonts_dir);

}  // namespace cs::web
