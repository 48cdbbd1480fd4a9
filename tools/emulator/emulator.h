#pragma once
// The emulated screen: a pseudo-terminal that plays the screen's side of the
// protocol, a symlink that always points at the current terminal, the picture
// as PNG, counters and faults switchable at run time.
#include "foundation/json.h"
#include "device/protocol.h"
#include "screen_model.h"
#include "wire_parser.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace cs::emulator {

struct Faults {
  std::optional<std::string> reply = std::string("A");  // empty optional: no reply at all
  long long vanish_after_packets = -1;                  // armed when >= 0
  double vanish_seconds = 0;
  long long slow_bytes_per_second = 0;                  // 0: full speed
};

struct EmulatorOptions {
  std::string link_path;  // symlink to the current pty slave
  std::string out_dir;    // frame.png is written here
  bool quiet = false;
};

class Emulator {
 public:
  explicit Emulator(EmulatorOptions options);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Creates the terminal and the symlink. Throws std::runtime_error.
  void appear();
  // Serves the line until stop_fd becomes readable (a signalfd).
  void run(int stop_fd);

  // One control line (see README.md). Returns a short confirmation; throws
  // std::invalid_argument for a line it does not understand. Thread-safe.
  std::string control(const std::string& line);

  Json stats() const;
  device::Bytes frame_buffer() const;
  std::string png() const;  // the picture at the last frame end
  std::string pty_path() const;
  const EmulatorOptions& options() const { return options_; }

 private:
  void vanish_locked(double seconds);
  void close_device();
  void handle_input(const std::uint8_t* data, std::size_t size);
  void publish_png();
  void note(const std::string& line) const;

  EmulatorOptions options_;
  mutable std::mutex mutex_;
  ScreenModel model_;
  Faults faults_;
  WireParser parser_;
  int master_fd_ = -1;
  int slave_fd_ = -1;
  std::string pty_path_;
  std::optional<std::chrono::steady_clock::time_point> return_at_;
  std::optional<double> vanish_now_seconds_;
  long long png_frame_ = -1;
  std::string png_;
  bool png_pending_ = false;
};

}  // namespace cs::emulator
