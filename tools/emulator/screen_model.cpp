#include "screen_model.h"

#include <cstring>

namespace cs::emulator {

namespace {
constexpr std::size_t kEventsKept = 200;
constexpr std::size_t kFrameTimesKept = 3600;  // an hour of frames at one a second
}

void ScreenModel::frame_ended_at(long long ms) {
  frame_end_ms.push_back(ms);
  while (frame_end_ms.size() > kFrameTimesKept) frame_end_ms.pop_front();
}

void ScreenModel::event(std::string name) {
  ++event_count;
  events.push_back(std::move(name));
  while (events.size() > kEventsKept) events.pop_front();
}

bool ScreenModel::apply(const WireMessage& m) {
  if (in_frame) current.bytes += static_cast<long long>(m.size);
  switch (m.command) {
    case device::kCmdScreenOn:
      ++screen_on_commands;
      screen_on = true;
      event("screen_on");
      return false;
    case device::kCmdScreenOff:
      ++screen_off_commands;
      screen_on = false;
      event("screen_off");
      return false;
    case device::kCmdFrameStart: {
      static constexpr std::uint8_t kTail[8] = {0x04, 0x00, 0x0F, 0x2F, 0x00, 0x04, 0x0B, 0x00};
      if (in_frame) {
        ++aborted_frames;
        event("frame_aborted");
      }
      if (std::memcmp(m.data + device::kCommandSize, kTail, sizeof kTail) != 0) ++odd_frame_starts;
      in_frame = true;
      current = FrameCounters{};
      current.bytes = static_cast<long long>(m.size);
      event("frame_start");
      return false;
    }
    case device::kCmdBlock: {
      ++packets;
      const std::uint8_t* o = m.data + device::kCommandSize;
      long long offset = static_cast<long long>(o[0] | o[1] << 8 | o[2] << 16 | static_cast<std::uint32_t>(o[3]) << 24);
      if (offset < 0 || offset + static_cast<long long>(device::kBlockSize) > static_cast<long long>(device::kFrameBytes)) {
        ++bad_offsets;
      } else {
        std::memcpy(frame_buffer.data() + offset, m.data + device::kCommandSize + device::kOffsetSize, device::kBlockSize);
      }
      if (in_frame) {
        if (current.last_offset >= offset) current.in_order = false;
        if (current.first_offset < 0) current.first_offset = offset;
        current.last_offset = offset;
        ++current.packets;
      }
      return false;
    }
    case device::kCmdFrameEnd:
      event("frame_end");
      if (!in_frame) return false;
      in_frame = false;
      last = current;
      ++frames;
      return true;
    default:
      return false;
  }
}

namespace {
Json counters_json(const FrameCounters& c) {
  return Json{{"packets", c.packets},
              {"bytes", c.bytes},
              {"in_order", c.in_order},
              {"first_offset", c.first_offset},
              {"last_offset", c.last_offset}};
}
}  // namespace

Json ScreenModel::to_json() const {
  Json j;
  j["screen_on"] = screen_on;
  j["in_frame"] = in_frame;
  j["frames"] = frames;
  j["packets"] = packets;
  j["bytes"] = bytes;
  j["screen_on_commands"] = screen_on_commands;
  j["screen_off_commands"] = screen_off_commands;
  j["replies"] = replies;
  j["skipped_bytes"] = skipped_bytes;
  j["bad_offsets"] = bad_offsets;
  j["odd_frame_starts"] = odd_frame_starts;
  j["aborted_frames"] = aborted_frames;
  j["vanishes"] = vanishes;
  j["current_frame"] = counters_json(current);
  j["last_frame"] = counters_json(last);
  j["event_count"] = event_count;
  j["events"] = Json::array();
  for (const auto& e : events) j["events"].push_back(e);
  j["frame_end_ms"] = frame_end_ms;
  return j;
}

}  // namespace cs::emulator
