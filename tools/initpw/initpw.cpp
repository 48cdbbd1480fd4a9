// casescreen-initpw: makes the installation's initial web password. Writes
// {"initial_password": "<six digits>"} to install.json (the path given as the
// first argument, else beside this program) and prints the password. An
// install.json that already holds a password is kept, so a reinstall over the
// owner's data prints the password that still applies.
#include <windows.h>
#include <shellapi.h>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMaxSettingsBytes = 64 * 1024;

std::string existing_password(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec || size > kMaxSettingsBytes) return {};
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
  if (!j.is_object()) return {};
  const auto it = j.find("initial_password");
  if (it == j.end() || !it->is_string()) return {};
  const std::string pw = it->get<std::string>();
  return pw.empty() ? std::string() : pw;
}

fs::path target_file() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  fs::path target;
  if (argv != nullptr && argc > 1) target = fs::path(argv[1]);
  if (argv != nullptr) LocalFree(argv);
  if (!target.empty()) return target;
  wchar_t exe[32768];
  const DWORD n = GetModuleFileNameW(nullptr, exe, 32768);
  return fs::path(std::wstring(exe, n)).parent_path() / "install.json";
}

int fail(const std::string& what) {
  std::fprintf(stderr, "casescreen-initpw: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main() {
  const fs::path file = target_file();
  std::string password = existing_password(file);
  if (password.empty()) {
    if (sodium_init() < 0) return fail("no random source");
    for (int i = 0; i < 6; ++i) password.push_back(static_cast<char>('0' + randombytes_uniform(10)));
    const std::string text = nlohmann::json{{"initial_password", password}}.dump(2);
    const fs::path tmp = fs::path(file).concat(L".tmp");
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out.flush()) return fail("cannot write " + tmp.string());
    }
    if (!MoveFileExW(tmp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return fail("cannot replace " + file.string());
    }
  }
  std::printf("%s", password.c_str());
  return 0;
}
