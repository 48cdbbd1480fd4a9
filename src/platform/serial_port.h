#pragma once
// The serial line to the screen: discovery by USB ids and an open port with
// raw 8N1, no flow control, timed writes and a read of what is waiting.
// Implemented once per platform.
#include "foundation/outcome.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cs::platform {

// How a write ended: how many bytes went out, and the operating system's error
// text (the timeout included) when not all of them did.
struct WriteResult {
  std::size_t written = 0;
  std::string error;  // empty: every byte went out

  bool ok() const { return error.empty(); }
};

// The error text of a write or read on a port that is closed (or absent).
inline constexpr const char* kPortNotOpen = "Attempting to use a port that is not open";

// The device path (or port name) of the first serial port in the system's list
// whose USB vendor and product ids match; empty when there is none.
std::optional<std::string> find_serial_port_by_vid_pid(int vid, int pid);

class SerialPort {
 public:
  // Opens and configures the port at baud; discards input that was waiting
  // before. The failure is the operating system's error text.
  static Outcome<std::unique_ptr<SerialPort>> open(const std::string& path, int baud);

  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Writes data, waiting at most timeout for the line to take it. On an error
  // or the timeout, says which and how many bytes went out before it.
  WriteResult write(std::span<const std::uint8_t> data, std::chrono::milliseconds timeout);

  // Every byte waiting in the input buffer right now, without waiting for more.
  // The failure is the operating system's error text.
  Outcome<std::vector<std::uint8_t>> read_waiting();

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
