#include "config/install_settings.h"

#include "foundation/console.h"
#include "foundation/json_reader.h"

#include <sodium.h>


namespace cs::config {

std::string read_initial_password(const std::filesystem::path& resource_dir) {
  const auto path = resource_dir / "install.json";
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    Outcome<Json> settings = read_json_file(path, kConfigJson);
    if (!settings) {
      say("install.json错误: " + settings.error());
    } else if (settings.value().is_object()) {
      auto it = settings.value().find("initial_password");
      if (it != settings.value().end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
        return it->get<std::string>();
      }
    }
  }
  say("未找到初始密码设置: " + path.string());
  if (sodium_init() < 0) return "";
  std::string digits;
  for (int i = 0; i < 6; ++i) digits.push_back(static_cast<char>('0' + randombytes_uniform(10)));
  return digits;
}

}  // namespace cs::config
