// Sends the service's host windows what the system or the user would:
//   host_message power suspend|query|resume   WM_POWERBROADCAST to "PowerEventMonitor"
//   host_message tray quit|open               the tray menu's command to the tray window
// Waits up to 60 s for the window to appear. Prints the window procedure's
// result for power events ("result=1" for a granted suspension).
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

HWND wait_for_window(const wchar_t* cls, const wchar_t* title) {
  for (int i = 0; i < 600; ++i) {
    if (HWND w = FindWindowW(cls, title)) return w;
    Sleep(100);
  }
  return nullptr;
}

int usage() {
  std::fprintf(stderr, "usage: host_message power suspend|query|resume | tray quit|open\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  if (std::strcmp(argv[1], "power") == 0) {
    WPARAM event = 0;
    if (std::strcmp(argv[2], "suspend") == 0) {
      event = PBT_APMSUSPEND;
    } else if (std::strcmp(argv[2], "query") == 0) {
      event = PBT_APMQUERYSUSPEND;
    } else if (std::strcmp(argv[2], "resume") == 0) {
      event = PBT_APMRESUMESUSPEND;
    } else {
      return usage();
    }
    HWND w = wait_for_window(L"PowerEventMonitor", L"PowerEventMonitor");
    if (w == nullptr) {
      std::printf("no PowerEventMonitor window\n");
      return 1;
    }
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(w, WM_POWERBROADCAST, event, 0, SMTO_NORMAL, 20000, &result)) {
      std::printf("no answer (error %lu)\n", static_cast<unsigned long>(GetLastError()));
      return 1;
    }
    std::printf("result=%llu\n", static_cast<unsigned long long>(result));
    return 0;
  }
  if (std::strcmp(argv[1], "tray") == 0) {
    WPARAM command = 0;
    if (std::strcmp(argv[2], "open") == 0) {
      command = 1001;
    } else if (std::strcmp(argv[2], "quit") == 0) {
      command = 1002;
    } else {
      return usage();
    }
    HWND w = wait_for_window(L"my_tray_icon", nullptr);
    if (w == nullptr) {
      std::printf("no tray window\n");
      return 1;
    }
    if (!PostMessageW(w, WM_COMMAND, command, 0)) return 1;
    std::printf("sent\n");
    return 0;
  }
  return usage();
}
