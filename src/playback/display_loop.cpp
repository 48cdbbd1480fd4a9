#include "playback/display_loop.h"

#include "foundation/repeat_filter.h"
#include "config/element_kinds.h"

#include "foundation/file_names.h"
#include "foundation/json_values.h"
#include "foundation/outcome.h"
#include "foundation/value_text.h"

#include "foundation/console.h"
#include "foundation/run_flag.h"
#include "platform/error_log.h"
#include "platform/memory_release.h"
#include "playback/background_cache.h"
#include "playback/element_pass.h"
#include "playback/picture_cache.h"
#include "playback/loop_settings.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace cs::playback {

namespace {

using Clock = std::chrono::steady_clock;

void sleep_seconds(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The picture file a panel's `img` names ("" for none), or why it names none.
Outcome<std::string> background_name(const Json& img) {
  if (!img.is_string()) return Outcome<std::string>::failure("img is not a file name");
  std::string name = img.get<std::string>();
  if (!name.empty() && !plain_file_name(name)) {
    return Outcome<std::string>::failure("not a plain file name: '" + name + "'");
  }
  return Outcome<std::string>::success(std::move(name));
}

class Loop {
 public:
  Loop(const DisplayState& state, device::DisplayLink& link, ServiceCounters& counters)
      : state_(state),
        link_(link),
        counters_(counters),
        elements_(make_element_pass_context(
            {state.paths, state.host_system, state.telemetry, state.remote, state.graph_history})),
        next_panel_seen_(state.next_panel_requests.load()) {}

  void run() {
    while (state_.is_running && !stop_now_) {
      ++state_.progress.display_passes;
      counters_.screen_connected = link_.linked();
      if (!link_.linked()) {
        if (!state_.power) {
          if (!link_.open_link()) state_.progress.set_status("no screen found");
        } else {
          state_.progress.set_status("host asleep, screen closed");
          sleep_seconds(1);
        }
        continue;
      }
      cycle();
    }
    shutdown();
  }

 private:
  void cycle() {
    Json playlist;
    try {
      JsonSnapshot config = state_.config.load_config();
      const Json& setup = required(*config, "setup");
      for (const char* key : {"type", "operationMode"}) {
        const Json& value = required(setup, key);
        const long long n = integer_or(value, -1);
        if (n == -1 && !(value.is_number_integer() && value.get<long long>() == -1)) {
          notices_.say("json配置文件错误: " + std::string(key) + " is not an integer: " + value.dump());
        }
        if (std::string_view(key) == "type") {
          state_.settings.model_type = power::model_type(n);
        } else {
          state_.settings.power_mode = power::power_mode(n);
        }
      }
      json_truthy(required(setup, "offDisplay"));
      const bool custom = json_truthy(required(setup, "customPanel"));
      for (const WholeSetting* setting : {&kSwitchTime, &kDiskUpdate}) {
        std::string problem;
        const long long n = whole_setting(setup, *setting, &problem);
        if (!problem.empty()) notices_.say("json配置文件错误: " + problem);
        if (setting == &kDiskUpdate) state_.settings.disk_update_seconds = n;
      }
      state_.settings.refresh_seconds = refresh_seconds(setup);
      notices_.say(std::string("自定义面板: ") + (custom ? "True" : "False"));
      playlist = build_playlist(*config);

      const JsonSnapshot panels = state_.config.load_custom_panels_with_time().first;
      if (custom) {
        try {
          for (const Json& panel : *panels) playlist.push_back(panel);
        } catch (const std::exception& e) {
          notices_.say(std::string("custom_panels.json配置文件错误: ") + e.what());
        }
      }
    } catch (const std::exception& e) {
      notices_.say(std::string("json配置文件错误: ") + e.what());
      sleep_seconds(1);
      return;
    }

    try {
      bool whole_round = true;
      std::size_t number = 0;
      for (const Json& panel : playlist) {
        if (!state_.is_running || !link_.linked() || stop_now_) {
          whole_round = false;
          break;
        }
        state_.progress.set_status("screen connected, panel " + std::to_string(++number) + " of " +
                                   std::to_string(playlist.size()));
        show(panel);
      }
      if (playlist.empty()) state_.progress.set_status("screen connected, no panel to show");
      // Each showing began with a whole drawing of its panel.
      if (whole_round) end_playlist_round(*elements_);
      if (playlist.empty()) sleep_seconds(2);
    } catch (const std::exception& e) {
      notices_.say(std::string("发生错误：") + e.what());
      state_.error_log.write("发生未捕获的异常", e.what());
      sleep_seconds(1);
    }
  }

  // A transparent black background, made for the showing that needs it.
  static std::shared_ptr<const raster::Image> blank_background() {
    return std::make_shared<const raster::Image>(raster::kFrameWidth, raster::kFrameHeight);
  }

  std::shared_ptr<const raster::Image> background(const Json& panel) {
    const auto without_picture = [this](const std::string& why) {
      notices_.say("打开图片时发生错误: " + why);
      return blank_background();
    };
    try {
      const Outcome<std::string> named = background_name(panel.at("img"));
      if (!named) return without_picture(named.error());
      const std::string& name = named.value();
      if (name.empty()) return blank_background();
      const bool built_in = config::panel_kind(panel.value("type", Json())) == config::PanelKind::built_in;
      auto path = built_in ? state_.paths.resource_dir / "sys_img" / name : state_.paths.picture_dir / name;
      return backgrounds_.scaled_background(path);
    } catch (const std::exception& e) {
      return without_picture(e.what());
    }
  }

  // The rest of a tick, in slices of at most a second, each counted as the
  // loop's progress: a long refresh period is a wait, not a stall, for the
  // service's watchdog. A stop ends it early.
  void rest_of_tick(double seconds) {
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (state_.is_running) {
      const auto left = until - Clock::now();
      if (left <= Clock::duration::zero()) return;
      std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::seconds(1)));
      ++state_.progress.display_passes;
    }
  }

  // One panel showing: ticks until the switch time has passed, the link drops or a stop.
  void show(const Json& panel) {
    const auto start = Clock::now();
    link_.start_showing();
    forget_panel_frame(*elements_);
    auto id = panel.find("id");
    use_graph_history(*elements_, id != panel.end() ? plain_text(*id) : std::string(), true);
    const std::shared_ptr<const raster::Image> bg = background(panel);
    const config::PanelKind panel_type = config::panel_kind(panel.value("type", Json()));
    static const Json kNoElements = Json::array();
    auto sensor_it = panel.find("sensor");
    const Json& sensor = sensor_it != panel.end() ? *sensor_it : kNoElements;
    bool panel_just_shown = true;

    while (state_.is_running) {
      ++state_.progress.display_passes;
      if (next_panel_asked()) return;
      JsonSnapshot config = state_.config.load_config();
      const Json& setup = required(*config, "setup");
      state_.settings.power_mode = power::power_mode(integer_or(required(setup, "operationMode"), -1));
      const bool screen_on = json_truthy(required(setup, "offDisplay"));
      const long long switch_time = whole_setting(setup, kSwitchTime);

      if (!link_.linked()) return;
      const auto tick = Clock::now();
      const auto frame_clock = std::chrono::system_clock::now();

      if (state_.telemetry.system_info_ready) {
        if (tick - start >= std::chrono::seconds(switch_time)) return;
        if (!screen_on) {
          link_.set_screen(false);
          sleep_seconds(2);
        } else {
          link_.set_screen(true);
          if (panel_type != config::PanelKind::other) {
            const bool first_frame = panel_just_shown;
            try {
              update_panel_frame(*elements_, frame_, *bg, sensor, frame_clock, panel_just_shown, damage_);
            } catch (const std::exception& e) {
              notices_.say(std::string("未知错误：") + e.what());
              state_.error_log.write("未知错误", e.what());
              frame_ = *bg;  // the background without its elements
              damage_ = device::whole_frame();
              forget_panel_frame(*elements_);
            }
            panel_just_shown = false;
            state_.mirror.update(frame_, damage_);
            if (link_.linked()) {
              const device::FrameResult result = link_.send_frame(frame_, damage_);
              if (result == device::FrameResult::host_sleeping || result == device::FrameResult::frame_end_failed) return;
            }
            counters_.screen_connected = link_.linked();
            record_duration(counters_.tick_duration, Clock::now() - tick);
            // The showing's start is the display's peak (decoding, a whole frame), and
            // since the last start the web side may have had its own (uploads, previews).
            if (first_frame) platform::return_free_memory();
            if (!state_.is_running) {
              stop_now_ = true;
              return;
            }
          } else {
            notices_.say("当前为其它面板，跳过");
          }
        }
      }

      const double elapsed = std::chrono::duration<double>(Clock::now() - tick).count();
      const double rest = state_.settings.refresh_seconds.load() - elapsed;
      if (rest > 0) rest_of_tick(std::round(rest * 100) / 100);
    }
  }

  // A request for the next panel has come since the last look.
  bool next_panel_asked() {
    const unsigned long long requests = state_.next_panel_requests.load();
    if (requests == next_panel_seen_) return false;
    next_panel_seen_ = requests;
    return true;
  }

  void shutdown() {
    say("正在关闭服务器...");
    clear_run_flag(state_.is_running);
    std::shared_ptr<telemetry::StoppableMonitor> monitor;
    {
      std::lock_guard lock(state_.telemetry.mutex);
      monitor = state_.telemetry.gpu_monitor;
    }
    if (monitor) {
      try {
        monitor->stop_monitor();
      } catch (const std::exception& e) {
        say(std::string("停止GPU监控时出现异常：") + e.what());
      }
    }
    link_.close_link();
  }

  const DisplayState state_;
  device::DisplayLink& link_;
  ServiceCounters& counters_;
  BackgroundCache backgrounds_;
  RepeatFilter notices_;  // per-cycle messages, printed once then counted
  std::unique_ptr<ElementPassContext, void (*)(ElementPassContext*)> elements_;
  raster::Image frame_{raster::kFrameWidth, raster::kFrameHeight};  // what the screen shows, kept between ticks
  std::vector<raster::Box> damage_;                 // the boxes of frame_ the last tick changed
  unsigned long long next_panel_seen_;  // next_panel_requests as last looked at
  bool stop_now_ = false;
};

}  // namespace

void run_display_loop(const DisplayState& state, device::DisplayLink& link, ServiceCounters& counters) {
  Loop loop(state, link, counters);
  loop.run();
}

}  // namespace cs::playback
