#include "playback/display_loop.h"

#include "foundation/repeat_filter.h"
#include "config/element_kinds.h"

#include "foundation/file_names.h"
#include "foundation/json_values.h"
#include "foundation/value_text.h"

#include "foundation/console.h"
#include "foundation/run_flag.h"
#include "platform/error_log.h"
#include "platform/memory_release.h"
#include "playback/background_cache.h"
#include "playback/element_pass.h"
#include "playback/picture_cache.h"
#include "playback/loop_settings.h"
#include "playback/remote_source_lists.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace cs::playback {

namespace {

using Clock = std::chrono::steady_clock;

void sleep_seconds(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

class Loop {
 public:
  Loop(const DisplayState& state, device::DisplayLink& link)
      : state_(state),
        link_(link),
        elements_(make_element_pass_context(
            {state.paths, state.host_system, state.telemetry, state.remote, state.graph_history})) {}

  void run() {
    while (state_.is_running && !stop_now_) {
      if (!link_.linked()) {
        if (!state_.power) {
          link_.open_link();
        } else {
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

      auto [panels, panels_time] = state_.config.load_config2();
      if (custom) {
        try {
          for (const Json& panel : *panels) playlist.push_back(panel);
        } catch (const std::exception& e) {
          notices_.say(std::string("custom_panels.json配置文件错误: ") + e.what());
        }
      }
      if (panels_time > config2_time_tmp_) {
        config2_time_tmp_ = panels_time;
        rebuild_remote_sources(state_.telemetry, state_.remote, *panels);
      }
    } catch (const std::exception& e) {
      notices_.say(std::string("json配置文件错误: ") + e.what());
      sleep_seconds(1);
      return;
    }

    try {
      bool whole_round = true;
      for (const Json& panel : playlist) {
        if (!state_.is_running || !link_.linked() || stop_now_) {
          whole_round = false;
          break;
        }
        show(panel);
      }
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
    try {
      const Json& img = panel.at("img");
      if (!img.is_string()) throw std::runtime_error("img is not a file name");
      const std::string name = img.get<std::string>();
      if (name.empty()) return blank_background();
      if (!plain_file_name(name)) throw std::runtime_error("not a plain file name: '" + name + "'");
      const bool built_in = config::panel_kind(panel.value("type", Json())) == config::PanelKind::built_in;
      auto path = built_in ? state_.paths.dabaomulu / "sys_img" / name : state_.paths.IMG_DIR / name;
      return backgrounds_.get_cached_image2(path);
    } catch (const std::exception& e) {
      notices_.say(std::string("打开图片时发生错误: ") + e.what());
      return blank_background();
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
    bool shuaxin = true;

    while (state_.is_running) {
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
            const bool first_frame = shuaxin;
            try {
              update_panel_frame(*elements_, frame_, *bg, sensor, frame_clock, shuaxin, damage_);
            } catch (const std::exception& e) {
              notices_.say(std::string("未知错误：") + e.what());
              state_.error_log.write("未知错误", e.what());
              frame_ = *bg;  // the background without its elements
              damage_ = device::whole_frame();
              forget_panel_frame(*elements_);
            }
            shuaxin = false;
            state_.mirror.update(frame_, damage_);
            if (link_.linked()) {
              const device::FrameResult result = link_.send_frame(frame_, damage_);
              if (result == device::FrameResult::host_sleeping || result == device::FrameResult::frame_end_failed) return;
            }
            // The showing's start is the display's peak (decoding, a whole frame), and
            // since the last start the web side may have had its own (uploads, previews).
            if (first_frame) platform::return_free_memory();
            if (!state_.is_running) {
              say("11111111");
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
      if (rest > 0) sleep_seconds(std::round(rest * 100) / 100);
    }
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
  BackgroundCache backgrounds_;
  RepeatFilter notices_;  // per-cycle messages, printed once then counted
  std::unique_ptr<ElementPassContext, void (*)(ElementPassContext*)> elements_;
  raster::Image frame_{raster::kFrameWidth, raster::kFrameHeight};  // what the screen shows, kept between ticks
  std::vector<raster::Box> damage_;                 // the boxes of frame_ the last tick changed
  double config2_time_tmp_ = 0;
  bool stop_now_ = false;
};

}  // namespace

void run_display_loop(const DisplayState& state, device::DisplayLink& link) {
  Loop loop(state, link);
  loop.run();
}

}  // namespace cs::playback
