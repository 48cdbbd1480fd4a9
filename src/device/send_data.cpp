#include "device/send_data.h"

#include "foundation/console.h"
#include "device/protocol.h"

#include <exception>
#include <thread>

namespace cs::device {

bool send_data(std::unique_ptr<platform::SerialPort>& ser, std::span<const std::uint8_t> data, int retries,
               const LinkTimings& timings) {
  for (int attempt = 0; attempt < retries; ++attempt) {
    try {
      if (!ser) throw platform::SerialError("Attempting to use a port that is not open");
      if (ser->write(data, timings.write_timeout) == data.size()) return true;
    } catch (const std::exception& e) {
      say(std::string("发送失败: ") + e.what() + " 数据: " + to_hex(data));
    }
    std::this_thread::sleep_for(timings.retry_pause);
  }
  close_after_failures(ser, timings);
  return false;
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
