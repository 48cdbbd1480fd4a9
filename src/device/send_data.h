#pragma once
// Reliable write: a whole byte string with a number of tries.
#include "device/link_timings.h"
#include "platform/serial_port.h"

#include <memory>
#include <span>

namespace cs::device {

// Makes up to `retries` tries to write all of data. Each failed try waits
// retry_pause; an error prints "发送失败: " with its text and the data in hex.
// When every try failed and a port is present, prints "关闭端口-1", waits,
// closes the port (ser becomes null), waits and prints "关闭端口-2".
bool send_data(std::unique_ptr<platform::SerialPort>& ser, std::span<const std::uint8_t> data, int retries,
               const LinkTimings& timings);
// One write try on the port, or the port's not-open error when there is none.
platform::WriteResult write_to(const std::unique_ptr<platform::SerialPort>& ser, std::span<const std::uint8_t> data,
                               const LinkTimings& timings);
// After the last failed try: prints "关闭端口-1", waits, closes the port (ser
// becomes null), waits and prints "关闭端口-2". Nothing without a port.
void close_after_failures(std::unique_ptr<platform::SerialPort>& ser, const LinkTimings& timings);

inline bool send_data(std::unique_ptr<platform::SerialPort>& ser, std::span<const std::uint8_t> data,
                      const LinkTimings& timings) {
  return send_data(ser, data, 3, timings);
}

}  // namespace cs::device
