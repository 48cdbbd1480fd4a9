#include "config/install_settings.h"

#include "base/console.h"
#include "base/json.h"

#include <sodium.h>

#include <fstream>

namespace cs {

std::string read_initial_password(const std::filesystem::path& resource_dir) {
  const auto path = resource_dir / "install.json";
  try {
    std::ifstream in(path);
    if (in) {
      Json settings = Json::parse(in);
      auto it = settings.find("initial_password");
      if (it != settings.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
        return it->get<std::string>();
      }
    }
  } catch (const std::exception& e) {
    say("install.json错误: " + std::string(e.what()));
  }
  say("未找到初始密码设置: " + path.string());
  if (sodium_init() < 0) return "";
  std::string digits;
  for (int i = 0; i < 6; ++i) digits.push_back(static_cast<char>('0' + randombytes_uniform(10)));
  return digits;
}

}  // namespace cs
