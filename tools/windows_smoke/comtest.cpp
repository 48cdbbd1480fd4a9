// Opens a COM port the way the screen link does (1,500,000 baud, 8N1, read
// time-out), writes three bytes and expects the peer to answer "A". Prints OK.
// Usage: comtest [COMn]  (default COM9)
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int fail(const char* what) {
  std::printf("FAILED: %s (error %lu)\n", what, static_cast<unsigned long>(GetLastError()));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string port = argc > 1 ? argv[1] : "COM9";
  const std::wstring path = L"\\\\.\\" + std::wstring(port.begin(), port.end());
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail("CreateFileW");

  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(handle, &dcb)) return fail("GetCommState");
  dcb.BaudRate = 1500000;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  if (!SetCommState(handle, &dcb)) return fail("SetCommState");

  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = 50;
  timeouts.ReadTotalTimeoutConstant = 3000;
  timeouts.WriteTotalTimeoutConstant = 1000;
  if (!SetCommTimeouts(handle, &timeouts)) return fail("SetCommTimeouts");

  const char out[3] = {'x', 'y', 'z'};
  DWORD written = 0;
  if (!WriteFile(handle, out, sizeof out, &written, nullptr) || written != sizeof out) return fail("WriteFile");

  char in = 0;
  DWORD got = 0;
  if (!ReadFile(handle, &in, 1, &got, nullptr)) return fail("ReadFile");
  CloseHandle(handle);
  if (got != 1 || in != 'A') {
    std::printf("FAILED: expected \"A\", read %lu byte(s)\n", static_cast<unsigned long>(got));
    return 1;
  }
  std::printf("OK\n");
  return 0;
}
