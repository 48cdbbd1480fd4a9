#pragma once
// The serial line to the screen: discovery by USB ids and an open port with
// raw 8N1, no flow control, timed writes and a read of what is waiting.
// Implemented once per platform.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace cs::platform {

// An error reported by the operating system for the port; what() is its text.
// A write that fails part-way says how many of its bytes went out first.
struct SerialError : std::runtime_error {
  explicit SerialError(const std::string& what, std::size_t written_before = 0)
      : std::runtime_error(what), written(written_before) {}
  std::size_t written;
};

// The device path (or port name) of the first serial port in the system's list
// whose USB vendor and product ids match; empty when there is none.
std::optional<std::string> find_serial_port_by_vid_pid(int vid, int pid);

class SerialPort {
 public:
  // Opens and configures the port at baud; discards input that was waiting
  // before. Throws SerialError.
  static std::unique_ptr<SerialPort> open(const std::string& path, int baud);

  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Writes data, waiting at most timeout for the line to take it. Returns the
  // number of bytes written (all of them). Throws SerialError on an error and
  // on the timeout, with the number of bytes that went out before it.
  std::size_t write(std::span<const std::uint8_t> data, std::chrono::milliseconds timeout);

  // Every byte waiting in the input buffer right now, without waiting for more.
  // Throws SerialError.
  std::vector<std::uint8_t> read_waiting();

  void close() noexcept;
  bool is_open() const;
  const std::string& path() const { return path_; }

 private:
  struct Native;  // the platform's handle
  SerialPort(std::unique_ptr<Native> native, std::string path);
  std::unique_ptr<Native> native_;
  std::string path_;
};

}  // namespace cs::platform
