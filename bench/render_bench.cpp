// A whole frame of a typical panel: copy the background, draw about 12 texts,
// 2 progress bars, a sector and a pointer, encode RGB565 and compare the 47-byte
// blocks with the previous frame. Measured three ways in one run:
//   FullFrame      - as the display loop does it: full background copy, full encode and compare
//   WorstTick      - the display loop's tick with every value changed: the kept frame
//                    updated, only the damaged boxes encoded and compared
//   ClockTick      - the same with only the clock changed; IdleTick with nothing changed
//   Pillow         - the same panel drawn by Pillow (python3-pil), the stack a user would pick
// Each reports median_ms (per frame); the C++ ones also pillow_ratio = Pillow median / own median.
#include "device/damage_encoder.h"
#include "playback/element_pass.h"
#include "raster/decode.h"
#include "support/pillow_run.h"
#include "raster/paste.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using cs::raster::Image;
using cs::Json;

const fs::path kRepo = fs::path(__FILE__).parent_path().parent_path();
constexpr int kFrames = 200;  // frames per timed benchmark

void write_png(const fs::path& path, const Image& img) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(img.width);
  image.height = static_cast<png_uint_32>(img.height);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, path.c_str(), 0, img.rgba.data(), 0, nullptr)) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

Image make_picture(int w, int h, const std::array<int, 3>& rgb, bool ring) {
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.pixel(x, y);
      p[0] = static_cast<std::uint8_t>(rgb[0] * (x + 1) / w);
      p[1] = static_cast<std::uint8_t>(rgb[1]);
      p[2] = static_cast<std::uint8_t>(rgb[2] * (y + 1) / h);
      double a = 255;
      if (ring) {
        const double d = std::hypot(x - w / 2.0, y - h / 2.0) / (w / 2.0);
        a = (d > 0.6 && d < 1.0) ? 255 : 0;
      }
      p[3] = static_cast<std::uint8_t>(a);
    }
  return img;
}

struct Scene {
  fs::path dir;
  Json sensor = Json::array();
  Json values = Json::object();  // label -> list of values, one per frame (cycled)

  Scene() {
    dir = fs::temp_directory_path() / ("render_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir / "img");
    fs::create_directories(dir / "fonts");
    fs::create_directories(dir / "res/sys_img");
    fs::copy_file(kRepo / "resources/fonts/default_font.ttf", dir / "fonts/default_font.ttf",
                  fs::copy_options::overwrite_existing);
    Image bg(cs::raster::kFrameWidth, cs::raster::kFrameHeight);
    for (int y = 0; y < bg.height; ++y)
      for (int x = 0; x < bg.width; ++x) {
        std::uint8_t* p = bg.pixel(x, y);
        p[0] = static_cast<std::uint8_t>(x / 4);
        p[1] = static_cast<std::uint8_t>(y / 2);
        p[2] = static_cast<std::uint8_t>((x ^ y) & 63);
        p[3] = 255;
      }
    write_png(dir / "background.png", bg);
    write_png(dir / "img/bar.png", make_picture(300, 14, {80, 200, 255}, false));
    write_png(dir / "img/fan.png", make_picture(160, 160, {255, 120, 40}, true));
    write_png(dir / "img/needle.png", make_picture(10, 90, {255, 40, 40}, false));

    auto text = [&](const char* label, int x, int y, int size, const char* align, int i, int d, const char* unit) {
      sensor.push_back({{"id", std::string("t_") + label}, {"mode", 1}, {"type", 5}, {"label", label},
                        {"x", x}, {"y", y}, {"width", 200}, {"height", size + 10}, {"fontSize", size},
                        {"fontFamily", "default_font"}, {"fontColor", "#ffffff"}, {"fontWeight", "normal"},
                        {"textAlign", align}, {"unit", unit}, {"integerDigits", i}, {"decimalDigits", d}});
    };
    text("sensor.time", 20, 20, 48, "left", -1, -1, "");
    text("sensor.date", 20, 90, 20, "left", -1, -1, "");
    text("sensor.title", 380, 20, 24, "center", -1, -1, "");
    text("sensor.cpu", 20, 150, 28, "left", 2, 1, "%");
    text("sensor.cpu_temp", 20, 200, 28, "left", 2, 0, "°C");
    text("sensor.gpu", 240, 150, 28, "left", 2, 1, "%");
    text("sensor.gpu_temp", 240, 200, 28, "left", 2, 0, "°C");
    text("sensor.mem", 20, 250, 28, "left", 2, 1, "%");
    text("sensor.down", 720, 20, 20, "right", -1, -1, "");
    text("sensor.up", 720, 60, 20, "right", -1, -1, "");
    text("sensor.disk_temp", 720, 100, 20, "right", 2, 0, "°C");
    text("sensor.fan_rpm", 720, 140, 20, "right", 4, 0, " RPM");
    auto bar = [&](const char* label, int x, int y) {
      sensor.push_back({{"id", std::string("b_") + label}, {"mode", 3}, {"type", 5}, {"label", label}, {"x", x},
                        {"y", y}, {"minValue", 0}, {"maxValue", 100}, {"direction", 1}, {"pic", "bar.png"}});
    };
    bar("sensor.cpu", 20, 300);
    bar("sensor.mem", 20, 330);
    sensor.push_back({{"id", "fan"}, {"mode", 2}, {"type", 5}, {"label", "sensor.gpu"}, {"x", 560}, {"y", 200},
                      {"minAngle", 0}, {"maxAngle", 270}, {"minValue", 0}, {"maxValue", 100}, {"direction", 1},
                      {"pic", "fan.png"}});
    sensor.push_back({{"id", "needle"}, {"mode", 4}, {"type", 5}, {"label", "sensor.cpu"}, {"x", 820}, {"y", 290},
                      {"xz_x", 0}, {"xz_y", -35}, {"minAngle", -120}, {"maxAngle", 120}, {"minValue", 0},
                      {"maxValue", 100}, {"direction", 1}, {"pic", "needle.png"}});

    // Values that change every frame, the way a live panel's do.
    Json times = Json::array(), cpu = Json::array(), gpu = Json::array(), mem = Json::array();
    Json temps = Json::array(), down = Json::array(), rpm = Json::array();
    for (int f = 0; f < 60; ++f) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "12:%02d:%02d", f / 60, f % 60);
      times.push_back(buf);
      cpu.push_back(std::fmod(f * 7.3, 100.0));
      gpu.push_back(std::fmod(10 + f * 3.1, 100.0));
      mem.push_back(40 + std::fmod(f * 0.7, 20.0));
      temps.push_back(40 + (f * 3) % 30);
      std::snprintf(buf, sizeof buf, "%.1f KB/s", 10 + std::fmod(f * 13.7, 900.0));
      down.push_back(buf);
      rpm.push_back(900 + f * 17);
    }
    values = {{"sensor.time", times},      {"sensor.date", {"2026-03-07"}}, {"sensor.title", {"系统监控"}},
              {"sensor.cpu", cpu},         {"sensor.cpu_temp", temps},      {"sensor.gpu", gpu},
              {"sensor.gpu_temp", temps},  {"sensor.mem", mem},             {"sensor.down", down},
              {"sensor.up", down},         {"sensor.disk_temp", temps},     {"sensor.fan_rpm", rpm}};
  }
  ~Scene() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  Json frame_values(int frame_no) const {
    Json out = Json::object();
    for (const auto& [k, list] : values.items()) out[k] = list[static_cast<std::size_t>(frame_no) % list.size()];
    return out;
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

std::optional<double>& pillow_median() {
  static std::optional<double> m;
  return m;
}

// Runs the Pillow version of the panel as a child process and reads its median.
void BM_Pillow(benchmark::State& state) {
  Scene& s = scene();
  const fs::path json_path = s.dir / "scene.json";
  Json j = {{"background", (s.dir / "background.png").string()}, {"img_dir", (s.dir / "img").string()},
            {"font", (s.dir / "fonts/default_font.ttf").string()}, {"sensor", s.sensor}, {"values", s.values}};
  std::ofstream(json_path) << j.dump();
  for (auto _ : state) {
    const std::optional<double> ms = cs::bench::run_pillow(json_path, kFrames);
    if (!ms) {
      state.SkipWithError("Pillow run failed (is python3-pil installed?)");
      return;
    }
    pillow_median() = *ms;
    state.SetIterationTime(*ms / 1000);
    state.counters["median_ms"] = *ms;
  }
}

struct Pipeline {
  const cs::config::Paths paths = cs::config::make_paths(scene().dir, scene().dir / "res");
  cs::telemetry::TelemetryStore telemetry;
  cs::telemetry::RemoteSourceRegistry remote;
  cs::playback::HistoryStore graph_history;
  std::unique_ptr<cs::playback::ElementPassContext, void (*)(cs::playback::ElementPassContext*)> ctx;
  Image background;

  Pipeline()
      : ctx(cs::playback::make_element_pass_context(
            {paths, cs::platform::HostSystem::linux_host, telemetry, remote, graph_history})),
        background(cs::raster::decode_image_file(scene().dir / "background.png")) {}

  void publish(int frame_no) { publish_json(scene().frame_values(frame_no)); }
  // Every value as in the first frame except the clock, which ticks.
  void publish_clock(int frame_no) {
    Json v = scene().frame_values(0);
    v["sensor.time"] = scene().frame_values(frame_no)["sensor.time"];
    publish_json(std::move(v));
  }
  void publish_json(Json v) {
    std::lock_guard lock(telemetry.mutex);
    telemetry.tables.hass_sensor = std::make_shared<const Json>(std::move(v));
  }
};

void report(benchmark::State& state, const std::vector<double>& times) {
  const double ms = cs::bench::median_ms(times);
  state.counters["median_ms"] = ms;
  if (pillow_median() && ms > 0) state.counters["pillow_ratio"] = *pillow_median() / ms;
}

// Every element drawn over a fresh copy of the background, the whole frame
// encoded and compared with the previous one.
void BM_FullFrame(benchmark::State& state) {
  Pipeline p;
  cs::device::DamageEncoder encoder;
  const std::vector<cs::raster::Box> whole = cs::device::whole_frame();
  std::vector<double> times;
  int frame_no = 0;
  std::size_t changed = 0;
  Image frame;
  for (auto _ : state) {
    p.publish(frame_no);
    const auto t0 = std::chrono::steady_clock::now();
    frame = p.background;
    cs::playback::draw_panel_elements(*p.ctx, frame, scene().sensor, std::chrono::system_clock::now(), frame_no == 0);
    changed = encoder.update(frame, whole).size();
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    times.push_back(dt);
    state.SetIterationTime(dt);
    ++frame_no;
  }
  benchmark::DoNotOptimize(changed);
  report(state, times);
}

// As the display loop runs a tick: the kept frame updated where values
// changed, only those boxes encoded and compared. Three kinds of tick:
//   WorstTick - every value changes every frame
//   ClockTick - only the clock's text changes
//   IdleTick  - nothing changes
enum class TickKind { worst, clock, idle };

void tracked_ticks(benchmark::State& state, TickKind kind) {
  Pipeline p;
  Image frame = p.background;
  cs::device::DamageEncoder encoder;
  std::vector<cs::raster::Box> damage;
  std::vector<double> times;
  std::size_t changed = 0, blocks = 0;
  // The first frame of the showing (everything drawn and sent) is not timed.
  p.publish(0);
  cs::playback::update_panel_frame(*p.ctx, frame, p.background, scene().sensor, std::chrono::system_clock::now(), true, damage);
  encoder.update(frame, damage);
  int frame_no = 1;
  for (auto _ : state) {
    if (kind == TickKind::worst) p.publish(frame_no);
    else if (kind == TickKind::clock) p.publish_clock(frame_no);
    const auto t0 = std::chrono::steady_clock::now();
    cs::playback::update_panel_frame(*p.ctx, frame, p.background, scene().sensor, std::chrono::system_clock::now(), false,
                           damage);
    changed = encoder.update(frame, damage).size();
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    blocks += changed;
    times.push_back(dt);
    state.SetIterationTime(dt);
    ++frame_no;
  }
  report(state, times);
  state.counters["blocks_per_tick"] = static_cast<double>(blocks) / static_cast<double>(times.size());
}

void BM_WorstTick(benchmark::State& state) { tracked_ticks(state, TickKind::worst); }
void BM_ClockTick(benchmark::State& state) { tracked_ticks(state, TickKind::clock); }
void BM_IdleTick(benchmark::State& state) { tracked_ticks(state, TickKind::idle); }

// The element pass alone, over a frame it is given.
void BM_ElementPassOnly(benchmark::State& state) {
  Pipeline p;
  Image frame = p.background;
  std::vector<double> times;
  int frame_no = 0;
  for (auto _ : state) {
    p.publish(frame_no);
    const auto t0 = std::chrono::steady_clock::now();
    for (const cs::raster::Box& b : cs::playback::last_drawn_boxes(*p.ctx)) cs::raster::copy_region(frame, p.background, b);
    cs::playback::draw_panel_elements(*p.ctx, frame, scene().sensor, std::chrono::system_clock::now(), frame_no == 0);
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    times.push_back(dt);
    state.SetIterationTime(dt);
    ++frame_no;
  }
  report(state, times);
}

}  // namespace

BENCHMARK(BM_Pillow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullFrame)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstTick)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClockTick)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleTick)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElementPassOnly)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
