#pragma once
#include "web/http_listener.h"
#include "web/web_app.h"

#include <memory>

namespace cs::web {

// The web administration on one address and port: the application and its
// listener, from start() until stop() or destruction.
class WebServer {
 public:
  WebServer(const WebState& state, WebOptions options = {});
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

// The web server thread's body ("thread_process"): serves the admin on
// 0.0.0.0:port until is_running is cleared.
void run_web_server(const WebState& state, int port = 5123);

}  // namespace cs::web
