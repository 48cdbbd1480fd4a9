#include "playback/config_seed.h"

#include "config/config_repair.h"
#include "config/config_store.h"
#include "foundation/console.h"
#include "foundation/json_reader.h"
#include "platform/host_startup.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace cs::playback {

namespace fs = std::filesystem;

namespace {
bool is_permission_error(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}
}  // namespace

void seed_config(const config::Paths& paths, const std::string& initial_password) {
  std::error_code ec;
  if (fs::exists(paths.config_file, ec)) {
    say("目标文件已存在：" + paths.config_file.string());
    return;
  }
  fs::path source = paths.resource_dir / platform::default_config_file_name();
  if (!fs::is_regular_file(source, ec)) {
    say("源文件 " + source.string() + " 未找到");
    return;
  }
  const auto not_copied = [](const std::system_error& e) {
    say(is_permission_error(e.code()) ? std::string("权限不足，无法复制文件") : std::string("复制失败: ") + e.what());
  };
  try {
    // Owner-only from the first byte: the file may come to hold a token.
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      const int error = errno;
      not_copied(std::system_error(error, std::generic_category(), "cannot open " + source.string()));
      return;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string contents = text.str();
    Outcome<Json> parsed = read_json(contents, kConfigJson);
    Json config = parsed ? parsed.take() : Json();
    if (config::lacks_password(config)) {
      config["credentials"]["password"] = config::hash_password(initial_password);
      contents = config::config_text(config);
    }
    platform::write_file_atomic(paths.config_file, contents, 0600);
  } catch (const std::system_error& e) {  // the file cannot be written
    not_copied(e);
    return;
  } catch (const std::exception& e) {
    say(std::string("复制失败: ") + e.what());
    return;
  }
  platform::give_to_invoking_user({paths.config_file});
  say("文件已成功复制到当前目录：" + paths.config_file.string());
}

}  // namespace cs::playback
