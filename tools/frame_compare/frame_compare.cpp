// Draws a panel natively over given Windows telemetry tables, the way the
// screen shows it, and compares it with a frame the screen emulator saved.
//   frame_compare RESOURCE_DIR DATA_DIR TABLES.json PANEL.json FRAME.png [OUT.png]
// TABLES.json holds system_info_win, libre_hardware_info and aida64_info;
// PANEL.json is a stored panel (elements with label_name2 as the editor saves
// them); DATA_DIR holds the fonts. Compares the two frames in the screen's
// RGB565 colours and prints "differing=N box=X0,Y0,X1,Y1" (the pixels that
// differ and the box around them) and "drawn=M" (pixels of the native frame
// that are not black); OUT.png gets the native frame.
#include "config/paths.h"
#include "device/rgb565.h"
#include "raster/decode.h"
#include "playback/history_store.h"
#include "raster/png_encode.h"
#include "telemetry/remote_registry.h"
#include "telemetry/telemetry_store.h"
#include "web/panel_preview.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>

namespace {

using namespace cs;

Json read_json_arg(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  return Json::parse(in);
}

JsonSnapshot part(const Json& tables, const char* name) {
  if (!tables.contains(name)) return nullptr;
  return std::make_shared<const Json>(tables.at(name));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::cerr << "usage: frame_compare RESOURCE_DIR DATA_DIR TABLES.json PANEL.json FRAME.png [OUT.png]\n";
    return 2;
  }
  try {
    const config::Paths paths = config::make_paths(argv[2], argv[1]);
    telemetry::TelemetryStore telemetry;
    telemetry::RemoteSourceRegistry remote;
    playback::HistoryStore graph_history;
    const Json tables = read_json_arg(argv[3]);
    {
      std::lock_guard lock(telemetry.mutex);
      telemetry.tables.system_info_win = part(tables, "system_info_win");
      telemetry.tables.libre_hardware_info = part(tables, "libre_hardware_info");
      telemetry.tables.aida64_info = part(tables, "aida64_info");
    }
    web::PanelPreview preview({paths, platform::HostSystem::windows_host, telemetry, remote, graph_history});
    const raster::Image native = preview.draw(read_json_arg(argv[4]), std::chrono::system_clock::now());
    const raster::Image screen = raster::decode_image_file(argv[5]);
    if (screen.width != native.width || screen.height != native.height) throw std::runtime_error("frame size differs");
    if (argc == 7) {
      std::ofstream out(argv[6], std::ios::binary);
      out << raster::encode_png_rgb(native);
    }
    const device::Bytes a = device::convert_image_to_rgb565(native);
    const device::Bytes b = device::convert_image_to_rgb565(screen);
    long differing = 0, drawn = 0;
    int x0 = native.width, y0 = native.height, x1 = -1, y1 = -1;
    for (int y = 0; y < native.height; ++y) {
      for (int x = 0; x < native.width; ++x) {
        const std::size_t i = 2 * (static_cast<std::size_t>(y) * native.width + x);
        if (a[i] != 0 || a[i + 1] != 0) ++drawn;
        if (a[i] == b[i] && a[i + 1] == b[i + 1]) continue;
        ++differing;
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
    }
    std::cout << "differing=" << differing << " box=" << x0 << "," << y0 << "," << x1 << "," << y1 << "\n"
              << "drawn=" << drawn << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "frame_compare: " << e.what() << "\n";
    return 1;
  }
}
