// casescreen-passwd: sets the web admin's password in the data directory's
// Deriziz3.json, under the same writer lock and with the same atomic write as
// the settings page, so it is safe while the service runs; the next login
// uses the new password. The data directory is the first argument, else
// CONFIG_PATH, else the service's default. The password is read from standard
// input (twice, unechoed, at a terminal).
#include "config/config_store.h"
#include "config/install_settings.h"
#include "config/paths.h"
#include "platform/console_input.h"
#include "platform/host_startup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace {

constexpr std::size_t kMaxPasswordBytes = 1024;

int fail(const std::string& why) {
  std::fprintf(stderr, "casescreen-passwd: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc > 2 || (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
    std::fprintf(stderr, "usage: casescreen-passwd [DATA_DIRECTORY]  (the new password is read from standard input)\n");
    return 2;
  }
  try {
    const cs::platform::DefaultDirs defaults = cs::platform::default_directories(fs::current_path());
    const fs::path data = argc == 2 ? fs::path(argv[1])
                                    : cs::config::get_config_path(std::getenv("CONFIG_PATH"), defaults.data);
    if (!fs::is_directory(data)) return fail("no data directory at " + data.string());
    const cs::config::Paths paths = cs::config::make_paths(fs::absolute(data), defaults.resources);

    const std::optional<std::string> password = cs::platform::read_hidden_line("New password: ", kMaxPasswordBytes);
    if (!password) return fail("no password given (one line, at most 1024 bytes)");
    if (cs::platform::input_is_terminal()) {
      const std::optional<std::string> again = cs::platform::read_hidden_line("Again: ", kMaxPasswordBytes);
      if (again != password) return fail("the two passwords differ; nothing changed");
    }

    cs::config::ConfigStore store(paths, cs::config::read_initial_password(paths.resource_dir));
    std::lock_guard writer(store.config_writer_lock());
    cs::Json config = store.get_config();  // a damaged file is kept aside and repaired first
    if (!config.contains("credentials") || !config["credentials"].is_object()) config["credentials"] = cs::Json::object();
    cs::Json& credentials = config["credentials"];
    if (!credentials.contains("username")) credentials["username"] = "admin";
    credentials["password"] = cs::config::hash_password(*password);
    store.write_config(config);
    std::printf("The password of \"%s\" is set in %s\n", credentials["username"].get<std::string>().c_str(),
                paths.config_file.string().c_str());
    return 0;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
