#pragma once
// The link to the case screen: finds the port, passes the handshake, switches
// the screen on and off and streams frames, sending only the 47-byte blocks
// that changed since the last frame of the current panel showing. Used by the
// main thread only.
#include "device/link_timings.h"
#include "device/protocol.h"
#include "device/rgb565.h"
#include "platform/serial_port.h"
#include "raster/image.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace cs {

// How send_frame ended. The main loop ends a showing at once on host_sleeping
// and frame_end_failed; after `failed` the link is down and the next tick sees it.
enum class FrameResult { sent, host_sleeping, frame_end_failed, failed };

// The serial device named by the environment variable CASESCREEN_PORT (for a
// screen emulator or an adapter without the screen's USB ids); empty when unset.
std::optional<std::string> screen_port_from_environment();

class DisplayLink {
 public:
  // Reads the setting offDisplay (true: screen wanted on); throws when the
  // configuration cannot be read.
  using OffDisplayReader = std::function<bool()>;

  // port_override names the serial device directly (the service passes
  // CASESCREEN_PORT); without it the port is found by the screen's USB ids.
  DisplayLink(OffDisplayReader read_off_display, const std::atomic<bool>& power, LinkTimings timings = {},
              std::optional<std::string> port_override = std::nullopt);

  // One connection attempt, with its own waits. True when the screen answered.
  bool open_link();
  // Makes the screen follow the offDisplay setting.
  void set_screen(bool enabled);
  // Sends one composed 960 x 376 RGBA frame.
  FrameResult send_frame(const Image& frame);
  // Final screen-off and close.
  void close_link();

  // Forget the last frame, so the next one goes out whole (every panel showing).
  void start_showing() { aa.reset(); }
  bool linked() const { return ser != nullptr; }

  std::unique_ptr<SerialPort> ser;        // null: no link
  bool off_display = false;               // screen last switched on / handshake passed
  std::unique_ptr<EncodedFrame> aa;       // blocks of the last frame sent whole; null: none
  const IndexBytesList index_bytes_list;  // entry i: 47 * i, little-endian

 private:
  void fail_attempt();

  OffDisplayReader read_off_display_;
  const std::atomic<bool>& power_;
  LinkTimings timings_;
  std::optional<std::string> port_override_;
  const Bytes screen_on_;
  const Bytes screen_off_;
  const Bytes header_start_;
  const Bytes header_;
  const Bytes header_end_;
  std::unique_ptr<EncodedFrame> current_;  // encoding scratch, swapped into aa
};

}  // namespace cs
