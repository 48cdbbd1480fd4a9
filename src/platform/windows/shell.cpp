// The browser and elevation through the shell.
#include "platform/windows/host_windows.h"

#include "foundation/console.h"
#include "platform/windows_command_line.h"
#include "platform/windows/win_text.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>
#include <vector>

namespace cs::platform {

void open_url_in_browser(const std::wstring& url) {
  ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void relaunch_elevated_if_needed() {
  if (IsUserAnAdmin()) return;
  // The program's own arguments, quoted so that the elevated copy receives
  // them unchanged (the program path itself is not an argument).
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; argv != nullptr && i < argc; ++i) args.push_back(wide_to_utf8(argv[i]));
  if (argv != nullptr) LocalFree(argv);
  const std::wstring parameters = utf8_to_wide(windows_command_line(args));

  std::vector<wchar_t> exe(32768);
  const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
  exe.resize(n);
  exe.push_back(L'\0');
  ShellExecuteW(nullptr, L"runas", exe.data(), parameters.empty() ? nullptr : parameters.c_str(), nullptr,
                SW_SHOWNORMAL);
  std::fflush(stdout);
  std::_Exit(0);
}

bool check_pawnio_installed() {
  HKEY key = nullptr;
  const LONG r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\PawnIO", 0, KEY_READ, &key);
  if (r == ERROR_SUCCESS) {
    RegCloseKey(key);
    return true;
  }
  if (r != ERROR_FILE_NOT_FOUND && r != ERROR_PATH_NOT_FOUND) {
    say("检查PawnIO安装状态时出错: " + win_error_text(static_cast<DWORD>(r)));
  }
  return false;
}

}  // namespace cs::platform
