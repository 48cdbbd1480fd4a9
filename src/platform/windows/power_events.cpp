// The hidden top-level window that receives the power broadcasts. The waits run
// inside the window procedure, so the system's transition waits for them and
// the display loop has time to switch the screen off before the machine sleeps.
#include "platform/windows/host_windows.h"

#include "foundation/console.h"

#include <windows.h>

#include <chrono>
#include <exception>
#include <thread>

namespace cs::platform {

namespace {

constexpr const wchar_t* kPowerWindowName = L"PowerEventMonitor";
constexpr auto kPowerWait = std::chrono::seconds(3);

LRESULT CALLBACK power_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* handler = reinterpret_cast<PowerEventHandler*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (handler == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
  return handler->wnd_proc(hwnd, msg, wparam, lparam);
}

}  // namespace

PowerEventHandler::PowerEventHandler(std::atomic<bool>& power) : power_(power) { create_window(); }

PowerEventHandler::~PowerEventHandler() {
  if (hwnd != nullptr) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
  }
}

void PowerEventHandler::create_window() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = power_window_proc;
  wc.hInstance = instance;
  wc.lpszClassName = kPowerWindowName;
  RegisterClassW(&wc);
  // A top-level window, never shown: message-only windows get no power broadcast.
  hwnd = CreateWindowW(kPowerWindowName, kPowerWindowName, 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  if (hwnd != nullptr) SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

LRESULT PowerEventHandler::wnd_proc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_POWERBROADCAST) {
    say("收到电源事件: wparam=" + std::to_string(static_cast<unsigned long long>(wparam)) +
        ", lparam=" + std::to_string(static_cast<long long>(lparam)));
    switch (wparam) {
      case PBT_APMQUERYSUSPEND:
        say("系统即将进入休眠或睡眠...");
        power_.store(true);
        std::this_thread::sleep_for(kPowerWait);
        return TRUE;
      case PBT_APMSUSPEND:
        say("疑似系统即将进入休眠或睡眠...");
        power_.store(true);
        std::this_thread::sleep_for(kPowerWait);
        return TRUE;
      case PBT_APMRESUMESUSPEND:
        say("系统已从休眠/睡眠中恢复");
        std::this_thread::sleep_for(kPowerWait);
        power_.store(false);
        return DefWindowProcW(window, msg, wparam, lparam);
      default:
        return DefWindowProcW(window, msg, wparam, lparam);
    }
  }
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return DefWindowProcW(window, msg, wparam, lparam);
  }
  return DefWindowProcW(window, msg, wparam, lparam);
}

void PowerEventHandler::start() {
  MSG msg;
  BOOL got;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
    if (got == -1) throw std::runtime_error("GetMessageW failed");
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void power_event_listener(std::atomic<bool>& power) {
  try {
    PowerEventHandler handler(power);
    if (handler.hwnd == nullptr) return;  // power events are not watched
    say("开始监听系统电源事件...");
    handler.start();
  } catch (const std::exception& e) {
    say(std::string("电源事件监听异常: ") + e.what());
  }
}

}  // namespace cs::platform
