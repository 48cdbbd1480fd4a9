#include "playback/builtin_pictures.h"

#include "base/console.h"
#include "config/config_store.h"
#include "playback/startup.h"

#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace cs {

namespace fs = std::filesystem;

namespace {

bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

std::vector<std::string> install_builtin_pictures(const Paths& paths, const Json& config) {
  std::set<std::string> wanted;
  auto diy = config.find("diy");
  if (diy == config.end() || !diy->is_array()) return {};
  for (const Json& panel : *diy) {
    if (!panel.is_object() || !panel.contains("sensor") || !panel["sensor"].is_array()) continue;
    for (const Json& element : panel["sensor"]) {
      if (!element.is_object()) continue;
      Json mode = element.value("mode", Json());
      Json pic = element.value("pic", Json());
      if (!mode.is_number_integer() || (mode != 2 && mode != 4) || !pic.is_string()) continue;
      if (plain_name(pic.get<std::string>())) wanted.insert(pic.get<std::string>());
    }
  }

  std::vector<std::string> copied;
  const fs::path source_dir = paths.dabaomulu / "sys_img";
  std::error_code ec;
  for (const std::string& name : wanted) {
    const fs::path target = paths.IMG_DIR / name;
    if (fs::exists(target, ec) || !fs::is_regular_file(source_dir / name, ec)) continue;
    try {
      fs::create_directories(paths.IMG_DIR);
      write_file_atomic(target, read_bytes(source_dir / name), 0644);
      copied.push_back(name);
    } catch (const std::exception& e) {
      say("内置图片复制失败: " + name + " " + e.what());
    }
  }
  if (!copied.empty()) {
    auto [uid, gid] = get_current_user_ids();
    std::vector<std::string> args{std::to_string(uid) + ":" + std::to_string(gid)};
    for (const auto& name : copied) args.push_back((paths.IMG_DIR / name).string());
    run_program("chown", args);
    say("内置面板图片已复制到：" + paths.IMG_DIR.string());
  }
  return copied;
}

}  // namespace cs
