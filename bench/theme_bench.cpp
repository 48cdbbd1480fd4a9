// The eight built-in theme panels, each drawn three ways in one run:
//   <panel>/Pillow  - Pillow's full redraw of the panel (bench/pillow_panel.py)
//   <panel>/Steady  - the display loop's tick when the seconds clock and the CPU
//                     load change, as they do every second on a live machine
//   <panel>/Worst   - the same tick with every value changed
// Every element reads its value from a stand-in table (the same texts and
// numbers for both sides), so what is measured is the drawing, not the
// collector. Each reports median_ms per frame and pillow_ratio.
#include "device/damage_encoder.h"
#include "foundation/json.h"
#include "playback/background_cache.h"
#include "playback/element_pass.h"
#include "support/pillow_run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using cs::raster::Image;
using cs::Json;

const fs::path kRepo = fs::path(__FILE__).parent_path().parent_path();
constexpr int kFrames = 120;

// The value of a label in frame f: clocks tick, numbers move, texts stay.
Json value_of(const std::string& label, int f) {
  char buf[32];
  if (label.rfind("DATE_h_m_s", 0) == 0) {
    std::snprintf(buf, sizeof buf, "12:%02d:%02d", f / 60 % 60, f % 60);
    return buf;
  }
  if (label.rfind("DATE_h_m", 0) == 0) return "12:00";
  if (label.rfind("DATE_", 0) == 0) return "2026-12-16";
  if (label == "net_ip_address") return "192.168.1.20";
  if (label.find("speed") != std::string::npos) {
    std::snprintf(buf, sizeof buf, "%.1f KB/s", 10 + std::fmod(f * 13.7 + label.size(), 900.0));
    return buf;
  }
  return std::fmod(f * 7.3 + static_cast<double>(label.size()) * 11, 100.0);
}

bool steady_changes(const std::string& label) {
  return label.rfind("DATE_h_m_s", 0) == 0 || label == "cpu_percent";
}

struct Theme {
  std::string id;
  fs::path background;
  Json sensor = Json::array();  // every element reading "bench.<label>" from the table
  std::vector<std::string> labels;
  std::optional<double> pillow_ms;
};

// A data folder where the panel's pictures and fonts are found as the service finds them.
struct Tree {
  fs::path dir = fs::temp_directory_path() / ("theme_bench_" + std::to_string(::getpid()));
  Tree() {
    for (const char* sub : {"data/img", "data/fonts", "res"}) fs::create_directories(dir / sub);
    fs::create_directory_symlink(kRepo / "resources/sys_img", dir / "res/sys_img");
    for (const auto& e : fs::directory_iterator(kRepo / "resources/sys_img"))
      fs::create_symlink(e.path(), dir / "data/img" / e.path().filename());
    for (const auto& e : fs::directory_iterator(kRepo / "resources/fonts"))
      fs::create_symlink(e.path(), dir / "data/fonts" / e.path().filename());
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Tree& tree() {
  static Tree t;
  return t;
}

void publish(cs::telemetry::TelemetryStore& telemetry, const Theme& theme, int frame, bool steady) {
  Json table = Json::object();
  for (const std::string& label : theme.labels) {
    table["bench." + label] = value_of(label, steady && !steady_changes(label) ? 0 : frame);
  }
  std::lock_guard lock(telemetry.mutex);
  telemetry.tables.hass_sensor = std::make_shared<const Json>(std::move(table));
}

void BM_Pillow(benchmark::State& state, Theme* theme) {
  const fs::path scene = tree().dir / (theme->id + ".json");
  Json values = Json::object();
  for (const std::string& label : theme->labels) {
    Json list = Json::array();
    for (int f = 0; f < 60; ++f) list.push_back(value_of(label, f));
    values["bench." + label] = list;
  }
  std::ofstream(scene) << Json{{"background", theme->background.string()},
                               {"img_dir", (kRepo / "resources/sys_img").string()},
                               {"font_dir", (kRepo / "resources/fonts").string()},
                               {"sensor", theme->sensor},
                               {"values", values}}
                              .dump();
  for (auto _ : state) {
    theme->pillow_ms = cs::bench::run_pillow(scene, kFrames);
    if (!theme->pillow_ms) {
      state.SkipWithError("Pillow run failed (is python3-pil installed?)");
      return;
    }
    state.SetIterationTime(*theme->pillow_ms / 1000);
    state.counters["median_ms"] = *theme->pillow_ms;
  }
}

void BM_Tick(benchmark::State& state, Theme* theme, bool steady) {
  const cs::config::Paths paths = cs::config::make_paths(tree().dir / "data", tree().dir / "res");
  cs::telemetry::TelemetryStore telemetry;
  cs::telemetry::RemoteSourceRegistry remote;
  cs::playback::HistoryStore graph_history;
  auto ctx = cs::playback::make_element_pass_context(
      {paths, cs::platform::HostSystem::linux_host, telemetry, remote, graph_history});
  cs::playback::BackgroundCache backgrounds;
  const std::shared_ptr<const Image> background = backgrounds.scaled_background(theme->background);
  Image frame = *background;
  cs::device::DamageEncoder encoder;
  std::vector<cs::raster::Box> damage;
  publish(telemetry, *theme, 0, steady);
  cs::playback::update_panel_frame(*ctx, frame, *background, theme->sensor, std::chrono::system_clock::now(), true, damage);
  encoder.update(frame, damage);
  std::vector<double> times;
  std::size_t blocks = 0;
  int f = 1;
  for (auto _ : state) {
    publish(telemetry, *theme, f++, steady);
    const auto t0 = std::chrono::steady_clock::now();
    cs::playback::update_panel_frame(*ctx, frame, *background, theme->sensor, std::chrono::system_clock::now(), false,
                           damage);
    blocks += encoder.update(frame, damage).size();
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    times.push_back(dt);
    state.SetIterationTime(dt);
  }
  const double ms = cs::bench::median_ms(times);
  state.counters["median_ms"] = ms;
  state.counters["blocks_per_tick"] = static_cast<double>(blocks) / static_cast<double>(times.size());
  if (theme->pillow_ms && ms > 0) state.counters["pillow_ratio"] = *theme->pillow_ms / ms;
}

std::vector<Theme> load_themes() {
  std::ifstream in(kRepo / "resources/Deriziz3_linux.json");
  const Json config = Json::parse(in);
  std::vector<Theme> themes;
  for (const Json& panel : config.at("diy")) {
    Theme t;
    t.id = panel.at("id").get<std::string>();
    t.background = kRepo / "resources/sys_img" / panel.at("img").get<std::string>();
    for (Json el : panel.at("sensor")) {
      const std::string label = el.at("label").get<std::string>();
      if (std::find(t.labels.begin(), t.labels.end(), label) == t.labels.end()) t.labels.push_back(label);
      el["type"] = 5;
      el["label"] = "bench." + label;
      t.sensor.push_back(el);
    }
    themes.push_back(std::move(t));
  }
  return themes;
}

}  // namespace

int main(int argc, char** argv) {
  static std::vector<Theme> themes = load_themes();
  for (Theme& t : themes) {
    benchmark::RegisterBenchmark((t.id + "/Pillow").c_str(), BM_Pillow, &t)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((t.id + "/Steady").c_str(), BM_Tick, &t, true)
        ->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((t.id + "/Worst").c_str(), BM_Tick, &t, false)
        ->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
