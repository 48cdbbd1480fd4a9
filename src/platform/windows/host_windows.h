#pragma once
// The Windows host's own pieces: single instance, elevation, the browser, the
// tray icon, the power-event window and the PawnIO check.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace cs::platform {

inline constexpr const wchar_t* kInstanceMutexName = L"BRYNDEL-X";
inline constexpr const wchar_t* kLocalAddress = L"http://127.0.0.1:5123";

// Creates or opens the named mutex; false when it already existed. The handle
// (kept open for the life of the process) goes to *handle when given.
bool check_single_instance(const std::wstring& name = kInstanceMutexName, std::intptr_t* handle = nullptr);

// Opens an address in the default web browser.
void open_url_in_browser(const std::wstring& url);

// When the process lacks administrator rights: starts an elevated copy of the
// program with the same arguments and ends this process with status 0.
void relaunch_elevated_if_needed();

// The tray icon: identifier, tooltip, menu "打开后台" / "退出". Runs its message
// loop on the calling thread until "退出" is chosen, which clears is_running.
struct TrayContext {
  std::atomic<bool>& is_running;
  std::filesystem::path images_dir;  // the resource directory's static/images
};
void setup_tray_icon(TrayContext context);

// The menu commands of the tray window (WM_COMMAND).
enum class TrayCommand : UINT { open_admin = 1001, quit = 1002 };

// The hidden top-level window that receives the power broadcasts and raises
// `power` while the machine goes to sleep.
class PowerEventHandler {
 public:
  explicit PowerEventHandler(std::atomic<bool>& power);
  ~PowerEventHandler();
  PowerEventHandler(const PowerEventHandler&) = delete;
  PowerEventHandler& operator=(const PowerEventHandler&) = delete;

  void create_window();
  // The window procedure's work for this window.
  LRESULT wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  // The thread's message loop, until the quit message.
  void start();

  HWND hwnd = nullptr;

 private:
  std::atomic<bool>& power_;
};

// The power thread's body.
void power_event_listener(std::atomic<bool>& power);

// True when the PawnIO driver's service key exists.
bool check_pawnio_installed();

}  // namespace cs::platform
