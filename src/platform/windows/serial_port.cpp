// The serial line on Windows: COM ports through the Win32 file and comm calls,
// discovery through SetupAPI's list of present ports.
#include "platform/serial_port.h"

#include "platform/windows/win_text.h"

#include <windows.h>
#include <devguid.h>
#include <setupapi.h>

#include <cwchar>
#include <cwctype>

namespace cs::platform {

struct SerialPort::Native {
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD write_timeout_ms = 0;
};

namespace {

// The text of the calling thread's last Windows error.
std::string last_error_text() { return win_error_text(GetLastError()); }

// The hexadecimal number after key ("VID_", "PID_") in a device instance id; -1 when absent.
int id_field(const std::wstring& instance, const wchar_t* key) {
  std::wstring upper = instance;
  for (auto& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  const std::size_t at = upper.find(key);
  if (at == std::wstring::npos) return -1;
  const std::wstring digits = upper.substr(at + std::wcslen(key), 4);
  if (digits.size() != 4) return -1;
  wchar_t* end = nullptr;
  const long v = std::wcstol(digits.c_str(), &end, 16);
  return end == digits.c_str() + 4 ? static_cast<int>(v) : -1;
}

// The device's "PortName" value (COMn); empty when it has none.
std::wstring port_name(HDEVINFO set, SP_DEVINFO_DATA& info) {
  HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return {};
  wchar_t name[64] = {};
  DWORD type = 0;
  DWORD size = sizeof name - sizeof(wchar_t);
  const LONG r = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || type != REG_SZ) return {};
  return name;
}

// False when the port refuses the timeout (the last error says why).
bool set_write_timeout(HANDLE handle, DWORD& current_ms, DWORD ms) {
  if (current_ms == ms) return true;
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = MAXDWORD;  // reads return at once with what is waiting
  t.ReadTotalTimeoutMultiplier = 0;
  t.ReadTotalTimeoutConstant = 0;
  t.WriteTotalTimeoutMultiplier = 0;
  t.WriteTotalTimeoutConstant = ms;
  if (!SetCommTimeouts(handle, &t)) return false;
  current_ms = ms;
  return true;
}

}  // namespace

std::optional<std::string> find_serial_port_by_vid_pid(int vid, int pid) {
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> found;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof info;
  for (DWORD i = 0; !found && SetupDiEnumDeviceInfo(set, i, &info); ++i) {
    wchar_t instance[512] = {};
    if (!SetupDiGetDeviceInstanceIdW(set, &info, instance, 511, nullptr)) continue;
    if (id_field(instance, L"VID_") != vid || id_field(instance, L"PID_") != pid) continue;
    const std::wstring name = port_name(set, info);
    if (!name.empty()) found = wide_to_utf8(name);
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

SerialPort::SerialPort(std::unique_ptr<Native> native, std::string path)
    : native_(std::move(native)), path_(std::move(path)) {}

Outcome<std::unique_ptr<SerialPort>> SerialPort::open(const std::string& path, int baud) {
  using Opened = std::unique_ptr<SerialPort>;
  // "COM10" and above are reachable only through the device namespace.
  const std::wstring device = utf8_to_wide(path.rfind("\\\\.\\", 0) == 0 ? path : "\\\\.\\" + path);
  auto native = std::make_unique<Native>();
  native->handle = CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (native->handle == INVALID_HANDLE_VALUE) return Outcome<Opened>::failure(last_error_text());
  Opened port(new SerialPort(std::move(native), path));
  Native& n = *port->native_;

  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(n.handle, &dcb)) return Outcome<Opened>::failure(last_error_text());
  dcb.BaudRate = static_cast<DWORD>(baud);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(n.handle, &dcb)) return Outcome<Opened>::failure(last_error_text());
  if (!set_write_timeout(n.handle, n.write_timeout_ms, 1000)) return Outcome<Opened>::failure(last_error_text());
  PurgeComm(n.handle, PURGE_RXCLEAR | PURGE_RXABORT);
  return Outcome<Opened>::success(std::move(port));
}

SerialPort::~SerialPort() { close(); }

bool SerialPort::is_open() const { return native_ && native_->handle != INVALID_HANDLE_VALUE; }

void SerialPort::close() noexcept {
  if (is_open()) {
    CloseHandle(native_->handle);
    native_->handle = INVALID_HANDLE_VALUE;
  }
}

WriteResult SerialPort::write(std::span<const std::uint8_t> data, std::chrono::milliseconds timeout) {
  if (!is_open()) return {0, kPortNotOpen};
  if (!set_write_timeout(native_->handle, native_->write_timeout_ms,
                         static_cast<DWORD>(timeout.count() > 0 ? timeout.count() : 1))) {
    return {0, last_error_text()};
  }
  DWORD written = 0;
  if (!WriteFile(native_->handle, data.data(), static_cast<DWORD>(data.size()), &written, nullptr)) {
    return {written, last_error_text()};
  }
  if (written != data.size()) return {written, "Write timeout"};
  return {written, {}};
}

Outcome<std::vector<std::uint8_t>> SerialPort::read_waiting() {
  using Bytes = std::vector<std::uint8_t>;
  if (!is_open()) return Outcome<Bytes>::failure(kPortNotOpen);
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(native_->handle, &errors, &status)) return Outcome<Bytes>::failure(last_error_text());
  Bytes out(status.cbInQue);
  if (out.empty()) return Outcome<Bytes>::success(std::move(out));
  DWORD got = 0;
  if (!ReadFile(native_->handle, out.data(), static_cast<DWORD>(out.size()), &got, nullptr)) {
    return Outcome<Bytes>::failure(last_error_text());
  }
  out.resize(got);
  return Outcome<Bytes>::success(std::move(out));
}

}  // namespace cs::platform
