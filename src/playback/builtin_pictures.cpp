#include "playback/builtin_pictures.h"

#include "elements/element_kind.h"

#include "foundation/console.h"
#include "config/config_store.h"
#include "foundation/file_names.h"
#include "foundation/file_read.h"
#include "platform/host_startup.h"
#include "raster/decode.h"

#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace cs::playback {

namespace fs = std::filesystem;

std::vector<std::string> install_builtin_pictures(const config::Paths& paths, const Json& config) {
  std::set<std::string> wanted;
  auto diy = config.find("diy");
  if (diy == config.end() || !diy->is_array()) return {};
  for (const Json& panel : *diy) {
    if (!panel.is_object() || !panel.contains("sensor") || !panel["sensor"].is_array()) continue;
    for (const Json& element : panel["sensor"]) {
      if (!element.is_object()) continue;
      const elements::ElementKind* kind = elements::element_kind(element.value("mode", Json()));
      if (!kind || !kind->built_in_picture) continue;
      for (const std::string& name : elements::picture_names(element)) {
        if (plain_file_name(name)) wanted.insert(name);
      }
    }
  }

  std::vector<std::string> copied;
  const fs::path source_dir = paths.resource_dir / "sys_img";
  std::error_code ec;
  for (const std::string& name : wanted) {
    const fs::path target = paths.picture_dir / name;
    if (fs::exists(target, ec) || !fs::is_regular_file(source_dir / name, ec)) continue;
    const auto failed = [&name](const std::string& why) { say("内置图片复制失败: " + name + " " + why); };
    try {
      fs::create_directories(paths.picture_dir);
      const Outcome<std::string> bytes = read_file(source_dir / name, raster::kMaxPictureFileBytes);
      if (!bytes) {
        failed(bytes.error());
        continue;
      }
      platform::write_file_atomic(target, bytes.value(), 0644);
      copied.push_back(name);
    } catch (const std::exception& e) {  // a folder or file the system refuses
      failed(e.what());
    }
  }
  if (!copied.empty()) {
    std::vector<fs::path> files;
    for (const auto& name : copied) files.push_back(paths.picture_dir / name);
    platform::give_to_invoking_user(files);
    say("内置面板图片已复制到：" + paths.picture_dir.string());
  }
  return copied;
}

}  // namespace cs::playback
