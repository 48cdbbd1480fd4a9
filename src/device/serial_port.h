#pragma once
// An open serial line: raw 8N1 at the screen's speed, no flow control, with
// timed writes. Works on USB serial adapters and on pseudo-terminals alike.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace cs {

// An error reported by the operating system for the port; what() is its text.
struct SerialError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Discovery: the device path of the first serial port in the system's list
// whose USB vendor and product ids match; empty when there is none.
std::optional<std::string> find_serial_port_by_vid_pid(int vid, int pid);

class SerialPort {
 public:
  // Opens and configures the port; discards input that was waiting before.
  // Throws SerialError.
  static std::unique_ptr<SerialPort> open(const std::string& path, int baud);

  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Writes data, waiting at most timeout for the line to take it. Returns the
  // number of bytes written (all of them). Throws SerialError on an error and
  // on the timeout.
  std::size_t write(std::span<const std::uint8_t> data, std::chrono::milliseconds timeout);

  // Every byte waiting in the input buffer right now, without waiting for more.
  // Throws SerialError.
  std::vector<std::uint8_t> read_waiting();

  void close() noexcept;
  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  SerialPort(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

}  // namespace cs
