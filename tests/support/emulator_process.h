#pragma once
// The screen emulator as a child process, for tests and benchmarks.
//
//   cs::test::EmulatorProcess emu;            // starts it and waits until it is ready
//   // point the service or a DisplayLink at emu.device_path()
//   // (for the service binary: CASESCREEN_PORT=<emu.device_path()>)
//   emu.wait_for_frames(1);                   // until the first frame has ended
//   cs::Json s = emu.stats();                 // counters, see tools/emulator/README.md
//   cs::Bytes fb = emu.frame_buffer();        // the 721,920-byte RGB565 frame buffer
//   emu.fault("vanish 100 2");                // any control line of the emulator
//   emu.stop();                               // or let the destructor do it
//
// Every call throws std::runtime_error when the emulator does not answer.
// The emulator runs in a temporary directory of its own (removed at stop);
// its output goes to emulator.log there.
#include "foundation/json.h"
#include "device/protocol.h"

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cs::test {

class EmulatorProcess {
 public:
  // extra_args: more command-line options, e.g. {"--no-reply"}.
  explicit EmulatorProcess(std::vector<std::string> extra_args = {});
  ~EmulatorProcess();
  EmulatorProcess(const EmulatorProcess&) = delete;
  EmulatorProcess& operator=(const EmulatorProcess&) = delete;

  // The stable device path (a symlink to the current pseudo-terminal).
  const std::string& device_path() const { return link_path_; }
  int http_port() const { return http_port_; }
  const std::string& directory() const { return dir_; }

  Json stats() const;
  device::Bytes frame_buffer() const;
  // Sends one control line (reply TEXT, reply-none, vanish P S, vanish-now S,
  // slow BPS, clear, reset-counters); the emulator has applied it on return.
  void fault(const std::string& line) const;

  // Polls the counters until pred holds; returns the counters that satisfied
  // it. Throws std::runtime_error on the timeout.
  Json wait_for(const std::function<bool(const Json&)>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Until the completed-frame counter reaches `frames`.
  Json wait_for_frames(long long frames, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // SIGTERM, wait, clean up. Safe to call twice.
  void stop();

 private:
  std::string http(const std::string& method, const std::string& path, const std::string& body) const;

  pid_t pid_ = -1;
  std::string dir_;
  std::string link_path_;
  int http_port_ = 0;
};

}  // namespace cs::test
