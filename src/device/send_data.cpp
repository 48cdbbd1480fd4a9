#include "device/send_data.h"

#include "foundation/console.h"
#include "device/protocol.h"

#include <thread>

namespace cs::device {

bool send_data(std::unique_ptr<platform::SerialPort>& ser, std::span<const std::uint8_t> data, int retries,
               const LinkTimings& timings) {
  for (int attempt = 0; attempt < retries; ++attempt) {
    const platform::WriteResult wrote = write_to(ser, data, timings);
    if (wrote.ok() && wrote.written == data.size()) return true;
    if (!wrote.ok()) say("发送失败: " + wrote.error + " 数据: " + to_hex(data));
    std::this_thread::sleep_for(timings.retry_pause);
  }
  close_after_failures(ser, timings);
  return false;
}

platform::WriteResult write_to(const std::unique_ptr<platform::SerialPort>& ser, std::span<const std::uint8_t> data,
                               const LinkTimings& timings) {
  if (!ser) return {0, platform::kPortNotOpen};
  return ser->write(data, timings.write_timeout);
}

void close_after_failures(std::unique_ptr<platform::SerialPort>& ser, const LinkTimings& timings) {
  if (!ser) return;
  say("关闭端口-1");
  std::this_thread::sleep_for(timings.close_before);
  ser.reset();
  std::this_thread::sleep_for(timings.close_after);
  say("关闭端口-2");
}

}  // namespace cs::device
