#pragma once
// The screen's wire protocol: identity, line settings, frame geometry and the
// fixed command strings.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cs::device {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int kScreenVid = 1046;   // 0x0416
inline constexpr int kScreenPid = 37025;  // 0x90A1
inline constexpr int kScreenBaud = 1500000;

inline constexpr std::size_t kBlockSize = 47;
inline constexpr std::size_t kBlockCount = 15360;
inline constexpr std::size_t kFrameBytes = kBlockSize * kBlockCount;  // 960 * 376 * 2
inline constexpr std::size_t kCommandSize = 8;
inline constexpr std::size_t kHeaderStartSize = 16;
inline constexpr std::size_t kOffsetSize = 4;
inline constexpr std::size_t kPacketSize = kCommandSize + kOffsetSize + kBlockSize;  // 59

// Command bytes as hexadecimal text; bytes_from_hex turns them into bytes.
inline constexpr std::string_view kScreenOnHex = "AA55AA550B000000";
inline constexpr std::string_view kScreenOffHex = "AA55AA550A000000";
inline constexpr std::string_view kHeaderStartHex = "AA55AA550500000004000F2F00040B00";
inline constexpr std::string_view kHeaderHex = "AA55AA5508000000";
inline constexpr std::string_view kHeaderEndHex = "AA55AA5506000000";

// Command byte (byte 4) of each command.
inline constexpr std::uint8_t kCmdFrameStart = 0x05;
inline constexpr std::uint8_t kCmdFrameEnd = 0x06;
inline constexpr std::uint8_t kCmdBlock = 0x08;
inline constexpr std::uint8_t kCmdScreenOff = 0x0A;
inline constexpr std::uint8_t kCmdScreenOn = 0x0B;

// Hexadecimal text to bytes, two digits per byte. Throws std::invalid_argument
// on an odd length or a character that is not a hex digit.
Bytes bytes_from_hex(std::string_view hex_str);

// Lowercase hexadecimal without separators.
std::string to_hex(std::span<const std::uint8_t> data);

// Entry i is the byte offset 47 * i as four bytes, little-endian.
using IndexBytesList = std::vector<std::array<std::uint8_t, kOffsetSize>>;
IndexBytesList make_index_bytes_list();

}  // namespace cs::device
