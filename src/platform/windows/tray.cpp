// The tray icon: a hidden window owns the notification icon and its menu; the
// menu's commands arrive as WM_COMMAND on the tray thread.
#include "platform/windows/host_windows.h"

#include "foundation/console.h"
#include "foundation/run_flag.h"
#include "platform/tray_image.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>

namespace cs::platform {

namespace {

constexpr const wchar_t* kTrayWindowClass = L"my_tray_icon";  // the icon's identifier
constexpr const wchar_t* kTooltip = L"BRYNDEL-X";
constexpr UINT kTrayCallback = WM_APP + 1;
constexpr UINT kTrayIconId = 1;

struct Tray {
  TrayContext context;
  NOTIFYICONDATAW icon{};
  HICON hicon = nullptr;
  bool quit_chosen = false;
};

// A 32-bit icon with the picture's alpha.
HICON make_icon(const raster::Image& img) {
  BITMAPV5HEADER bi{};
  bi.bV5Size = sizeof bi;
  bi.bV5Width = img.width;
  bi.bV5Height = -img.height;  // top-down rows
  bi.bV5Planes = 1;
  bi.bV5BitCount = 32;
  bi.bV5Compression = BI_BITFIELDS;
  bi.bV5RedMask = 0x00FF0000;
  bi.bV5GreenMask = 0x0000FF00;
  bi.bV5BlueMask = 0x000000FF;
  bi.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC dc = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, dc);
  if (colour == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    out[i] = img.rgba[i + 2];
    out[i + 1] = img.rgba[i + 1];
    out[i + 2] = img.rgba[i];
    out[i + 3] = img.rgba[i + 3];
  }
  HBITMAP mask = CreateBitmap(img.width, img.height, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(colour);
  DeleteObject(mask);
  return icon;
}

void show_menu(HWND hwnd) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(TrayCommand::open_admin), L"打开后台");
  AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(TrayCommand::quit), L"退出");
  POINT at{};
  GetCursorPos(&at);
  SetForegroundWindow(hwnd);  // lets the menu close when the user clicks elsewhere
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd, nullptr);
  PostMessageW(hwnd, WM_NULL, 0, 0);
  DestroyMenu(menu);
}

// "退出": the icon goes, the window with it, and the message loop returns.
void on_quit(HWND hwnd, Tray& tray) {
  tray.quit_chosen = true;
  Shell_NotifyIconW(NIM_DELETE, &tray.icon);
  DestroyWindow(hwnd);
}

void open_url() {
  say("打开后台！");
  open_url_in_browser(kLocalAddress);
}

LRESULT CALLBACK tray_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* tray = reinterpret_cast<Tray*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (tray == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
  switch (msg) {
    case kTrayCallback:
      if (LOWORD(lparam) == WM_RBUTTONUP || LOWORD(lparam) == WM_LBUTTONUP || LOWORD(lparam) == WM_CONTEXTMENU) {
        show_menu(hwnd);
      }
      return 0;
    case WM_COMMAND:
      switch (static_cast<TrayCommand>(LOWORD(wparam))) {
        case TrayCommand::open_admin: open_url(); return 0;
        case TrayCommand::quit: on_quit(hwnd, *tray); return 0;
      }
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace

void setup_tray_icon(TrayContext context) {
  Tray tray{context};
  const raster::Image picture = create_image(context.images_dir);
  tray.hicon = make_icon(picture);

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = tray_window_proc;
  wc.hInstance = instance;
  wc.lpszClassName = kTrayWindowClass;
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowW(kTrayWindowClass, kTooltip, 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  if (hwnd == nullptr) return;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&tray));

  tray.icon.cbSize = sizeof tray.icon;
  tray.icon.hWnd = hwnd;
  tray.icon.uID = kTrayIconId;
  tray.icon.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  tray.icon.uCallbackMessage = kTrayCallback;
  tray.icon.hIcon = tray.hicon;
  wcsncpy(tray.icon.szTip, kTooltip, sizeof tray.icon.szTip / sizeof(wchar_t) - 1);
  Shell_NotifyIconW(NIM_ADD, &tray.icon);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (tray.hicon != nullptr) DestroyIcon(tray.hicon);
  if (!tray.quit_chosen) return;
  say("托盘图标已退出");
  clear_run_flag(context.is_running);
}

}  // namespace cs::platform
