#pragma once
// The screen's side of the wire: cuts the incoming byte stream into commands.
// Bytes that do not start a known command are skipped one at a time and
// counted, so the parser finds the next command after any garbage.
#include "device/protocol.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace cs::emulator {

struct WireMessage {
  std::uint8_t command = 0;           // kCmdFrameStart, kCmdBlock, ...
  const std::uint8_t* data = nullptr;  // the whole message, valid until the next feed()
  std::size_t size = 0;
};

class WireParser {
 public:
  void feed(std::span<const std::uint8_t> bytes);
  // The next whole message, or false when more bytes are needed.
  bool next(WireMessage& out);
  void reset();
  // Bytes skipped because they started no known command.
  long long skipped() const { return skipped_; }

 private:
  device::Bytes buffer_;
  std::size_t pos_ = 0;
  long long skipped_ = 0;
};

// Size of the whole message for a command byte; 0 for an unknown command.
std::size_t message_size(std::uint8_t command);

}  // namespace cs::emulator
