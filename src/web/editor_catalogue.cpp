#include "web/editor_catalogue.h"

#include "foundation/text_trim.h"
#include "sources/source_unit.h"

namespace cs::web {

namespace fs = std::filesystem;

Json source_options(const telemetry::TelemetryTables& tables, platform::HostSystem system,
                    const platform::SharedMemoryBytes& aida64) {
  return sources::table_options({tables, system, aida64});
}

Json build_catalogue(const telemetry::TelemetryStore& telemetry, platform::HostSystem host_system, const std::tm& local,
                     const telemetry::FetchLimits& limits, const platform::SharedMemoryBytes& aida64) {
  telemetry::TelemetryTables tables = telemetry.snapshot_tables();
  sources::RemoteSettings remote;
  {
    std::lock_guard lock(telemetry.mutex);
    remote.ha_url = telemetry.ha_url;
    remote.ha_token = telemetry.ha_token;
  }
  remote.limits = limits;
  Json out = sources::clock_options(local);
  for (const Json& o : source_options(tables, host_system, aida64)) out.push_back(o);
  for (const Json& o : sources::remote_options(remote)) out.push_back(o);
  return out;
}

std::vector<std::string> get_available_fonts(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return names;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    const std::string ext = lower_ascii(entry.path().extension().string());
    if (ext == ".ttf" || ext == ".otf") names.push_back(entry.path().stem().string());
  }
  return names;
}

}  // namespace cs::web
