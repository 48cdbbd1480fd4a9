// The screen emulator's side of the wire: any byte stream, fed in pieces.
#include "wire_parser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cs::emulator::WireParser parser;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t piece = 1 + data[at] % 97;
    const std::size_t n = piece < size - at ? piece : size - at;
    parser.feed({data + at, n});
    at += n;
    cs::emulator::WireMessage m;
    while (parser.next(m)) {
      if (m.size != cs::emulator::message_size(m.command)) __builtin_trap();
    }
  }
  return 0;
}
