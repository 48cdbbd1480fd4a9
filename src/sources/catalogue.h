#pragma once
// The editor's catalogue options of each source, written by its unit.
#include "foundation/json.h"
#include "platform/host_system.h"
#include "platform/shared_memory.h"
#include "telemetry/http_fetch.h"

#include <ctime>
#include <string>

namespace cs::sources {

// The date and time labels with their values at local.
Json date_options(const std::tm& local);
// The two time patterns written in Japanese (時 for the hour), which the
// editor's Japanese page offers besides the date options.
Json japanese_date_options(const std::tm& local);
// The flat keys of the running system's table (six on Linux, eight on
// Windows); throws when a key is not in the table yet.
Json flat_key_options(const Json& flat_table, platform::HostSystem system);
// The first disks' temperature and usage, with sample values.
Json storage_options();
// The one HTTP JSON option; its address is given in the editor.
Json get_api_option();
// Every number or text leaf of the listed groups of the hardware tree, its path
// from the device joined by "__", the group in label_name2.
Json format_system_options(const Json& hardware_tree);
// Every entry of the snapshot tree by its label (its position when the label
// is blank), the section in label_name2.
Json format_temperature_data(const Json& system_info);
// Every feature of every sensor chip as chip__feature.
Json format_sensors_data(const Json& sensors_data);
// AIDA64's sensors from its block as read (none while AIDA64 does not run);
// a block that could not be read prints "读取失败: " and the reason.
Json aida64_options(const platform::SharedMemoryBytes& block);
// Home Assistant entities of /api/states whose id begins "sensor.", fetched
// with the remote sources' fetcher and limits.
Json home_assistant_options(const std::string& ha_url, const std::string& ha_token,
                            const telemetry::FetchLimits& limits);

}  // namespace cs::sources
