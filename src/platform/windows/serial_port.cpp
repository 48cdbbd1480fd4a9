// Serial port on Windows: to be filled in by the Windows host work (SetupAPI
// for discovery by USB ids, CreateFile/SetCommState/SetCommTimeouts for I/O).
#include "platform/serial_port.h"

#include <windows.h>

namespace cs {

struct SerialPort::Native {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

SerialPort::SerialPort(std::unique_ptr<Native> native, std::string path)
    : native_(std::move(native)), path_(std::move(path)) {}

SerialPort::~SerialPort() { close(); }

bool SerialPort::is_open() const { return native_->handle != INVALID_HANDLE_VALUE; }

std::optional<std::string> find_serial_port_by_vid_pid(int, int) { return std::nullopt; }

std::unique_ptr<SerialPort> SerialPort::open(const std::string&, int) {
  throw SerialError("serial ports are not supported yet");
}

void SerialPort::close() noexcept {
  if (native_->handle != INVALID_HANDLE_VALUE) {
    CloseHandle(native_->handle);
    native_->handle = INVALID_HANDLE_VALUE;
  }
}

std::size_t SerialPort::write(std::span<const std::uint8_t>, std::chrono::milliseconds) {
  throw SerialError("Attempting to use a port that is not open");
}

std::vector<std::uint8_t> SerialPort::read_waiting() {
  throw SerialError("Attempting to use a port that is not open");
}

}  // namespace cs
