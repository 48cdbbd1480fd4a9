#pragma once
// The link to the case screen: finds the port, passes the handshake, switches
// the screen on and off and streams frames, sending only the 47-byte blocks
// that changed since the last frame of the current panel showing. Used by the
// main thread only.
#include "device/damage_encoder.h"
#include "device/link_timings.h"
#include "device/protocol.h"
#include "foundation/service_counters.h"
#include "platform/serial_port.h"
#include "raster/box.h"
#include "raster/image.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cs::device {

// How send_frame ended. The main loop ends a showing at once on host_sleeping
// and frame_end_failed; after `failed` the link is down and the next tick sees it.
enum class FrameResult { sent, host_sleeping, frame_end_failed, failed };

class DisplayLink {
 public:
  // Reads the setting offDisplay (true: screen wanted on); throws when the
  // configuration cannot be read.
  using ScreenWantedReader = std::function<bool()>;

  // port_override names the serial device directly (the service passes
  // CASESCREEN_PORT); without it the port is found by the screen's USB ids.
  // The link counts its frames, bytes and reconnects into counters.
  DisplayLink(ScreenWantedReader read_screen_wanted, const std::atomic<bool>& power, ServiceCounters& counters,
              LinkTimings timings = {}, std::optional<std::string> port_override = std::nullopt);

  // One connection attempt, with its own waits. True when the screen answered.
  bool open_link();
  // Makes the screen follow the offDisplay setting.
  void set_screen(bool enabled);
  // Sends one composed 960 x 376 RGBA frame: every block it changes on the
  // screen, many packets to a write.
  FrameResult send_frame(const raster::Image& frame);
  // The same for a frame that differs from the one sent last only inside the
  // damage boxes: only they are encoded and compared.
  FrameResult send_frame(const raster::Image& frame, const std::vector<raster::Box>& damage);
  // Final screen-off and close.
  void close_link();

  // Forget the last frame, so the next one goes out whole (every panel showing).
  void start_showing() { screen_.reset(); }
  bool linked() const { return ser != nullptr; }
  // The encoded frame last sent, while the link remembers one (the next frame
  // then goes out as its changed blocks only).
  const Bytes& sent_bytes() const { return screen_.bytes(); }
  bool remembers_frame() const { return !screen_.next_is_whole(); }

  std::unique_ptr<platform::SerialPort> ser;        // null: no link
  bool screen_on = false;               // screen last switched on / handshake passed
  const IndexBytesList index_bytes_list;  // entry i: 47 * i, little-endian

  // Packets put into one write.
  static constexpr std::size_t kPacketsPerWrite = 256;

 private:
  void fail_attempt();
  // A frame of `blocks` changed blocks went out whole.
  void count_frame(std::size_t blocks);
  // Writes the packets of the changed blocks; the index of the block whose
  // packet a failed write stopped in (the port is then closed), or none.
  std::optional<std::size_t> send_blocks(const std::vector<std::size_t>& blocks);

  ScreenWantedReader read_screen_wanted_;
  const std::atomic<bool>& power_;
  ServiceCounters& counters_;
  bool connected_before_ = false;  // a handshake has passed since the start
  LinkTimings timings_;
  std::optional<std::string> port_override_;
  const Bytes screen_on_;
  const Bytes screen_off_;
  const Bytes header_start_;
  const Bytes header_;
  const Bytes header_end_;
  DamageEncoder screen_;  // what the screen holds, once a frame went out whole
  Bytes batch_;           // packets of one write
};

}  // namespace cs::device
