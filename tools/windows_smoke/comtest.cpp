// Opens a COM port through the service's own serial code (1,500,000 baud, 8N1),
// writes three bytes and expects the peer to answer "A". Prints OK.
// Usage: comtest [COMn]  (default COM9)
#include "platform/serial_port.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  const std::string port = argc > 1 ? argv[1] : "COM9";
  try {
    auto link = cs::platform::SerialPort::open(port, 1500000);
    const std::uint8_t out[3] = {'x', 'y', 'z'};
    link->write(out, 1000ms);
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < deadline) {
      for (std::uint8_t byte : link->read_waiting()) {
        if (byte == 'A') {
          std::printf("OK\n");
          return 0;
        }
      }
      std::this_thread::sleep_for(20ms);
    }
    std::printf("FAILED: no \"A\" within 3 s\n");
  } catch (const std::exception& e) {
    std::printf("FAILED: %s\n", e.what());
  }
  return 1;
}
