// The service's entry: start-up, the background threads, then the display loop.
#include "service/app_state.h"
#include "foundation/console.h"
#include "config/install_settings.h"
#include "device/display_link.h"
#include "playback/builtin_pictures.h"
#include "playback/display_loop.h"
#include "playback/loop_settings.h"
#include "playback/startup.h"
#include "telemetry/collector.h"
#include "web/server.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

// SIGTERM and SIGINT are blocked in every thread and taken here, so the stop
// request is an ordinary write of the run flag.
void watch_signals(cs::AppState& state, sigset_t set) {
  for (;;) {
    int signum = 0;
    if (sigwait(&set, &signum) != 0) continue;
    if (signum == SIGTERM) {
      cs::say("\n接收到信号: signum=" + std::to_string(signum) + " (SIGTERM)，开始优雅退出...");
    } else {
      cs::say("主线程错误");
    }
    state.is_running = false;
  }
}

void start_detached(const char* name, std::thread thread) {
  pthread_setname_np(thread.native_handle(), name);
  thread.detach();
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path cwd = fs::current_path();
  const cs::Paths paths = cs::make_paths(cs::get_config_path(std::getenv("CONFIG_PATH"), cwd),
                                         cs::resource_path2(fs::read_symlink("/proc/self/exe"), cwd));
  cs::say("当前目录： " + paths.dangqianmulu.string());
  cs::say("dabaomulu " + paths.dabaomulu.string());

  cs::AppState state(paths, cs::read_initial_password(paths.dabaomulu));

  cs::say("当前是linux系统");
  std::error_code ec;
  fs::create_directories(paths.IMG_DIR, ec);
  const cs::InstanceLock lock = cs::prevent_multiple_instances2(cs::login_name());
  cs::say("程序开始运行...");
  cs::copy_fonts(paths);

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  start_detached("signals", std::thread(watch_signals, std::ref(state), stop_signals));

  cs::say("程序启动，PID: " + std::to_string(::getpid()));
  cs::say("等待 SIGTERM 信号（可执行：kill -TERM {pid} 测试）...");
  cs::seed_config(paths, state.config.initial_password());
  try {
    cs::install_builtin_pictures(paths, *state.config.load_config());
  } catch (const std::exception& e) {
    cs::say(std::string("内置图片复制失败: ") + e.what());
  }

  start_detached("thread_process", std::thread([&state] { cs::run_web_server(state); }));
  start_detached("collector", std::thread([&state] { cs::get_system_info(state); }));
  std::this_thread::sleep_for(std::chrono::seconds(1));

  std::optional<std::string> port_override;
  if (const char* port = std::getenv("CASESCREEN_PORT"); port != nullptr && *port != '\0') port_override = port;
  cs::DisplayLink link(
      [&state] {
        cs::JsonSnapshot config = state.config.load_config();
        return cs::json_truthy(config->at("setup").at("offDisplay"));
      },
      state.power, cs::LinkTimings{}, port_override);
  cs::run_display_loop(state, link);

  // The web and collector threads are not waited for; the process ends here.
  cs::cleanup(lock);
  std::fflush(stdout);
  std::_Exit(0);
}
