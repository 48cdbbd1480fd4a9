#pragma once
// What the screen holds and what it has seen: the frame buffer, the on/off
// state and the counters the emulator reports. Not locked; the emulator
// guards it.
#include "foundation/json.h"
#include "device/protocol.h"
#include "wire_parser.h"

#include <deque>
#include <string>

namespace cs::emulator {

struct FrameCounters {
  long long packets = 0;
  long long bytes = 0;
  bool in_order = true;  // block offsets strictly increasing
  long long first_offset = -1;
  long long last_offset = -1;
};

struct ScreenModel {
  device::Bytes frame_buffer = device::Bytes(device::kFrameBytes);
  bool screen_on = false;
  bool in_frame = false;

  long long frames = 0;  // completed by a frame end
  long long packets = 0;
  long long bytes = 0;   // every byte read from the line
  long long screen_on_commands = 0;
  long long screen_off_commands = 0;
  long long replies = 0;
  long long skipped_bytes = 0;
  long long bad_offsets = 0;
  long long odd_frame_starts = 0;  // frame start with other trailing bytes
  long long aborted_frames = 0;    // a frame start or a vanish inside a frame
  long long vanishes = 0;
  FrameCounters current;
  FrameCounters last;  // the last completed frame

  long long event_count = 0;
  std::deque<std::string> events;  // the most recent ones
  // When the most recent frames ended, in ms on the emulator's monotonic
  // clock: a tick that came late shows as a long gap between two of them.
  std::deque<long long> frame_end_ms;

  void frame_ended_at(long long ms);

  void event(std::string name);
  // Applies one message. Returns true when it completed a frame.
  bool apply(const WireMessage& message);
  Json to_json() const;
};

}  // namespace cs::emulator
