// The service's entry: start-up, the background threads, then the display loop.
#include "foundation/console.h"
#include "foundation/service_counters.h"
#include "config/install_settings.h"
#include "device/display_link.h"
#include "playback/builtin_pictures.h"
#include "playback/display_loop.h"
#include "playback/loop_settings.h"
#include "playback/config_seed.h"
#include "platform/file_replace.h"
#include "platform/error_log.h"
#include "platform/host_startup.h"
#include "platform/host_system.h"
#include "mqtt/reporter.h"
#include "playback/frame_mirror.h"
#include "playback/history_store.h"
#include "service/broker_status.h"
#include "service/progress.h"
#include "service/service_watch.h"
#include "telemetry/collector.h"
#include "telemetry/published_settings.h"
#include "telemetry/remote_registry.h"
#include "telemetry/telemetry_store.h"
#include "web/server.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace {

// Every part the threads share, owned here for the whole process. Each thread
// is handed references to the parts it uses.
struct ServiceParts {
  ServiceParts(cs::config::Paths p, std::string initial_password)
      : paths(std::move(p)), config(paths, std::move(initial_password)) {}

  const cs::config::Paths paths;
  const cs::platform::HostSystem host_system = cs::platform::this_host_system();
  cs::config::ConfigStore config;
  cs::platform::ErrorLog error_log;
  std::atomic<bool> is_running{true};
  std::atomic<bool> power{false};  // the host is going to sleep
  cs::telemetry::PublishedSettings settings;
  cs::telemetry::TelemetryStore telemetry;
  cs::telemetry::RemoteSourceRegistry remote;
  cs::playback::FrameMirror mirror;
  cs::playback::HistoryStore graph_history;
  cs::service::ServiceProgress progress;  // the display loop, the collector and the web server report here
  cs::service::BrokerStatus broker_status;  // written by the MQTT reporter, shown by the settings page
  // Requests to leave the current panel for the next one: counted by the MQTT
  // reporter's commands, compared by the display loop at each tick.
  std::atomic<unsigned long long> next_panel_requests{0};
};

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path cwd = fs::current_path();
  const cs::platform::DefaultDirs defaults = cs::platform::default_directories(cwd);
  const cs::config::Paths paths =
      cs::config::make_paths(cs::config::get_config_path(std::getenv("CONFIG_PATH"), defaults.data), defaults.resources);
  cs::say("当前目录： " + paths.data_dir.string());
  cs::say("dabaomulu " + paths.resource_dir.string());

  ServiceParts parts(paths, cs::config::read_initial_password(paths.resource_dir));

  parts.error_log.open(paths.data_dir);
  const cs::platform::HostSession host = cs::platform::start_host({paths.data_dir, paths.resource_dir, paths.picture_dir},
                                              {parts.is_running, parts.power});
  // Only this copy runs now: what a killed writer left behind is nobody's.
  for (const fs::path& file : {paths.config_file, paths.custom_panels_file}) cs::platform::remove_stale_temporaries(file);
  cs::playback::seed_config(paths, parts.config.initial_password());
  try {
    parts.config.get_config();  // a settings file that cannot serve is kept aside and repaired now
  } catch (const std::exception&) {
    // get_config has said why; the display loop reports the file on every pass.
  }
  try {
    cs::playback::install_builtin_pictures(paths, *parts.config.load_config());
  } catch (const std::exception& e) {
    cs::say(std::string("内置图片复制失败: ") + e.what());
  }

  // The service's own health, counted by the threads below and shown on the metrics page.
  cs::ServiceCounters counters;
  const cs::web::WebState web{parts.paths,     parts.host_system, parts.config,        parts.error_log,
                              parts.is_running, parts.telemetry,  parts.remote,        parts.mirror,
                              parts.graph_history, parts.progress, parts.broker_status};
  const cs::telemetry::CollectorState collector{parts.paths,    parts.config,    parts.error_log, parts.is_running,
                                                parts.settings, parts.telemetry, parts.remote,    parts.progress};
  cs::platform::start_detached("thread_process",
                               std::thread([web, &counters] { cs::web::run_web_server(web, counters); }));
  cs::platform::start_detached("collector", std::thread([collector, &counters] {
                                 cs::telemetry::run_collector_thread(collector, counters);
                               }));
  cs::platform::start_detached("service_watch", std::thread([&parts] {
    cs::service::run_service_watch(parts.progress, parts.is_running, cs::service::watch_timings_from_manager());
  }));
  std::this_thread::sleep_for(std::chrono::seconds(1));

  std::optional<std::string> port_override;
  if (const char* port = std::getenv("CASESCREEN_PORT"); port != nullptr && *port != '\0') port_override = port;
  cs::device::DisplayLink link(
      [&parts] {
        cs::JsonSnapshot config = parts.config.load_config();
        return cs::json_truthy(config->at("setup").at("offDisplay"));
      },
      parts.power, counters, cs::device::LinkTimings{}, port_override);
  {
    const cs::mqtt::Reporter reporter(
        {parts.config, parts.host_system, parts.telemetry, parts.broker_status, parts.next_panel_requests});
    cs::playback::run_display_loop({parts.paths, parts.host_system, parts.config, parts.error_log, parts.is_running,
                                    parts.power, parts.settings, parts.telemetry, parts.remote, parts.mirror,
                                    parts.graph_history, parts.progress, parts.next_panel_requests},
                                   link, counters);
  }  // the reporter says "offline" to the broker

  // The web and collector threads are not waited for; the process ends here.
  cs::platform::finish_host(host);
  std::fflush(stdout);
  std::_Exit(0);
}
