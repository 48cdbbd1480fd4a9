#pragma once
// The emulator's page on loopback: the picture, the counters, fault switches.
//   GET  /              page that follows the screen by itself
//   GET  /frame.png     the picture at the last frame end
//   GET  /frame.rgb565  the live frame buffer, 721,920 bytes
//   GET  /stats         counters and faults as JSON
//   POST /fault         one control line in the body (or ?cmd=...)
#include "emulator.h"

struct MHD_Daemon;

namespace cs::emulator {

class WebView {
 public:
  // Listens on 127.0.0.1:port (0 picks a free port). Throws std::runtime_error.
  WebView(Emulator& emulator, int port);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;
  int port() const { return port_; }

 private:
  MHD_Daemon* daemon_ = nullptr;
  int port_ = 0;
};

}  // namespace cs::emulator
