#include "device/protocol.h"

#include "foundation/hex_digits.h"

#include <stdexcept>

namespace cs::device {

Bytes bytes_from_hex(std::string_view hex_str) {
  if (hex_str.size() % 2 != 0) {
    throw std::invalid_argument("hex text has an odd number of digits");
  }
  Bytes out;
  out.reserve(hex_str.size() / 2);
  for (std::size_t i = 0; i < hex_str.size(); i += 2) {
    int hi = hex_digit(hex_str[i]);
    int lo = hex_digit(hex_str[i + 1]);
    if (hi < 0 || lo < 0) {
      throw std::invalid_argument("not a hex digit in \"" + std::string(hex_str) + "\"");
    }
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

std::string to_hex(std::span<const std::uint8_t> data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (std::uint8_t b : data) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

IndexBytesList make_index_bytes_list() {
  IndexBytesList list(kBlockCount);
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    auto offset = static_cast<std::uint32_t>(kBlockSize * i);
    list[i] = {static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8),
               static_cast<std::uint8_t>(offset >> 16), static_cast<std::uint8_t>(offset >> 24)};
  }
  return list;
}

}  // namespace cs::device
