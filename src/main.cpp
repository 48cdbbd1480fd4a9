// The service's entry: start-up, the background threads, then the display loop.
#include "service/app_state.h"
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
#include "service/service_watch.h"
#include "mqtt/reporter.h"
#include "telemetry/collector.h"
#include "web/server.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

int main() {
  namespace fs = std::filesystem;
  const fs::path cwd = fs::current_path();
  const cs::platform::DefaultDirs defaults = cs::platform::default_directories(cwd);
  const cs::config::Paths paths =
      cs::config::make_paths(cs::config::get_config_path(std::getenv("CONFIG_PATH"), defaults.data), defaults.resources);
  cs::say("当前目录： " + paths.data_dir.string());
  cs::say("dabaomulu " + paths.resource_dir.string());

  cs::service::AppState state(paths, cs::config::read_initial_password(paths.resource_dir),
                              cs::platform::this_host_system());

  state.error_log.open(paths.data_dir);
  const cs::platform::HostSession host = cs::platform::start_host({paths.data_dir, paths.resource_dir, paths.picture_dir},
                                              {state.is_running, state.power});
  // Only this copy runs now: what a killed writer left behind is nobody's.
  for (const fs::path& file : {paths.config_file, paths.custom_panels_file}) cs::platform::remove_stale_temporaries(file);
  cs::playback::seed_config(paths, state.config.initial_password());
  try {
    state.config.get_config();  // a settings file that cannot serve is kept aside and repaired now
  } catch (const std::exception&) {
    // get_config has said why; the display loop reports the file on every pass.
  }
  try {
    cs::playback::install_builtin_pictures(paths, *state.config.load_config());
  } catch (const std::exception& e) {
    cs::say(std::string("内置图片复制失败: ") + e.what());
  }

  // The service's own health, counted by the threads below and shown on the metrics page.
  cs::ServiceCounters counters;
  cs::platform::start_detached("thread_process",
                               std::thread([&state, &counters] { cs::web::run_web_server(state, counters); }));
  cs::platform::start_detached("collector",
                               std::thread([&state, &counters] { cs::telemetry::run_collector_thread(state, counters); }));
  cs::platform::start_detached("service_watch", std::thread([&state] {
    cs::service::run_service_watch(state.progress, state.is_running, cs::service::watch_timings_from_manager());
  }));
  std::this_thread::sleep_for(std::chrono::seconds(1));

  std::optional<std::string> port_override;
  if (const char* port = std::getenv("CASESCREEN_PORT"); port != nullptr && *port != '\0') port_override = port;
  cs::device::DisplayLink link(
      [&state] {
        cs::JsonSnapshot config = state.config.load_config();
        return cs::json_truthy(config->at("setup").at("offDisplay"));
      },
      state.power, counters, cs::device::LinkTimings{}, port_override);
  {
    const cs::mqtt::Reporter reporter(state);
    cs::playback::run_display_loop(state, link, counters);
  }  // the reporter says "offline" to the broker

  // The web and collector threads are not waited for; the process ends here.
  cs::platform::finish_host(host);
  std::fflush(stdout);
  std::_Exit(0);
}
