#pragma once
#include "web/http_listener.h"
#include "web/web_app.h"

#include <memory>

namespace cs::web {

// The web administration on one address and port: the application and its
// listener, from start() until stop() or destruction.
class WebServer {
 public:
  // The application counts its answers into counters and shows them on /metrics.
  WebServer(const WebState& state, ServiceCounters& counters, WebOptions options = {});
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Throws when the address cannot be bound (for example the port is taken).
  void start();
  void stop();
  int port() const { return listener_.port(); }
  WebApp& app() { return app_; }
  HttpListener& listener() { return listener_; }

 private:
  WebApp app_;
  HttpListener listener_;
};

// Where the admin listens: `setup`'s "listen_address", an IPv4 address —
// all interfaces ("0.0.0.0"), this computer only ("127.0.0.1") or one of its
// addresses. A missing key, or one that is not text, means all interfaces.
inline constexpr const char* kListenAddressKey = "listen_address";
inline constexpr const char* kAllInterfaces = "0.0.0.0";
inline constexpr const char* kLoopback = "127.0.0.1";
std::string listen_address_of(const Json& config);

// The web server thread's body ("thread_process"): serves the admin on the
// configured listen address and port, over HTTPS when `setup` asks for it,
// until is_running is cleared. When that address cannot be bound, or HTTPS
// cannot be served, it says so and serves plain HTTP on loopback only.
void run_web_server(const WebState& state, ServiceCounters& counters, int port = 5123);

}  // namespace cs::web
