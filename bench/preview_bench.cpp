// The editor's exact preview: one panel drawn over its background and encoded
// as PNG, as a /preview_panel request does it.
#include "raster/png_encode.h"
#include "web/panel_preview.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;

struct Setup {
  fs::path dir = fs::temp_directory_path() / ("casescreen-preview-bench-" + std::to_string(std::random_device{}()));
  const cs::config::Paths paths = cs::config::make_paths(dir, dir);
  cs::telemetry::TelemetryStore telemetry;
  cs::telemetry::RemoteSourceRegistry remote;
  cs::playback::HistoryStore graph_history;
  Setup() {
    fs::create_directories(dir / "img");
    fs::create_directories(dir / "fonts");
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir / "fonts" / "default_font.ttf");
  }
  ~Setup() { fs::remove_all(dir); }
  cs::playback::PassState pass() {
    return {paths, cs::platform::HostSystem::linux_host, telemetry, remote, graph_history};
  }
};

cs::Json text_element(int i) {
  return {{"id", "e" + std::to_string(i)}, {"mode", 1}, {"type", 1}, {"label", "DATE_h_m_s_1"}, {"label_name2", ""},
          {"x", 20 + 100 * (i % 8)}, {"y", 20 + 60 * (i / 8)}, {"width", 100}, {"height", 40},
          {"fontColor", "#ffffff"}, {"fontSize", 24}, {"fontFamily", "default_font"}, {"fontWeight", "normal"},
          {"unit", ""}, {"integerDigits", -1}, {"decimalDigits", -1}, {"textAlign", "left"}};
}

void BM_PreviewTextPanel(benchmark::State& st) {
  Setup setup;
  cs::web::PanelPreview preview(setup.pass());
  cs::Json sensor = cs::Json::array();
  for (int i = 0; i < st.range(0); ++i) sensor.push_back(text_element(i));
  const cs::Json panel = {{"img", ""}, {"sensor", sensor}};
  std::size_t bytes = 0;
  for (auto _ : st) {
    std::string png = cs::raster::encode_png_rgb(preview.draw(panel, std::chrono::system_clock::now()));
    bytes = png.size();
    benchmark::DoNotOptimize(png);
  }
  st.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PreviewTextPanel)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_EncodeFramePng(benchmark::State& st) {
  cs::raster::Image frame(cs::raster::kFrameWidth, cs::raster::kFrameHeight);
  std::mt19937 rng(7);
  for (auto& b : frame.rgba) b = static_cast<std::uint8_t>(rng() & 0xF0);
  for (auto _ : st) benchmark::DoNotOptimize(cs::raster::encode_png_rgb(frame));
}
BENCHMARK(BM_EncodeFramePng)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
