// Opens a COM port through the service's own serial code (1,500,000 baud, 8N1),
// writes three bytes and expects the peer to answer "A". Prints OK.
// Usage: comtest [COMn]  (default COM9)
#include "platform/serial_port.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

int failed(const std::string& why) {
  std::printf("FAILED: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  const std::string port = argc > 1 ? argv[1] : "COM9";
  auto opened = cs::platform::SerialPort::open(port, 1500000);
  if (!opened) return failed(opened.error());
  std::unique_ptr<cs::platform::SerialPort> link = opened.take();
  const std::uint8_t out[3] = {'x', 'y', 'z'};
  if (const cs::platform::WriteResult wrote = link->write(out, 1000ms); !wrote.ok()) return failed(wrote.error);
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto waiting = link->read_waiting();
    if (!waiting) return failed(waiting.error());
    for (std::uint8_t byte : waiting.value()) {
      if (byte == 'A') {
        std::printf("OK\n");
        return 0;
      }
    }
    std::this_thread::sleep_for(20ms);
  }
  return failed("no \"A\" within 3 s");
}
