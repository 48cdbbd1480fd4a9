#include "wire_parser.h"

#include <cstring>

namespace cs::emulator {

std::size_t message_size(std::uint8_t command) {
  switch (command) {
    case device::kCmdFrameStart: return device::kHeaderStartSize;
    case device::kCmdBlock: return device::kPacketSize;
    case device::kCmdFrameEnd:
    case device::kCmdScreenOff:
    case device::kCmdScreenOn: return device::kCommandSize;
    default: return 0;
  }
}

void WireParser::feed(std::span<const std::uint8_t> bytes) {
  if (pos_ > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

bool WireParser::next(WireMessage& out) {
  static constexpr std::uint8_t kMagic[4] = {0xAA, 0x55, 0xAA, 0x55};
  while (buffer_.size() - pos_ >= device::kCommandSize) {
    const std::uint8_t* p = buffer_.data() + pos_;
    std::size_t size = message_size(p[4]);
    if (std::memcmp(p, kMagic, 4) != 0 || size == 0 || p[5] != 0 || p[6] != 0 || p[7] != 0) {
      ++pos_;
      ++skipped_;
      continue;
    }
    if (buffer_.size() - pos_ < size) return false;
    out = WireMessage{p[4], p, size};
    pos_ += size;
    return true;
  }
  return false;
}

void WireParser::reset() {
  buffer_.clear();
  pos_ = 0;
}

}  // namespace cs::emulator
