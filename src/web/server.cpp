#include "web/server.h"

#include "foundation/console.h"

#include <curl/curl.h>

#include <chrono>
#include <thread>

namespace cs {

namespace {

ListenerLimits listener_limits(const WebOptions& o) {
  ListenerLimits l;
  l.max_connections = o.max_connections;
  l.connection_timeout_s = o.connection_timeout_s;
  l.header_memory = o.header_memory;
  return l;
}

}  // namespace

WebServer::WebServer(AppState& state, WebOptions options)
    : app_(state, std::move(options)),
      listener_([this](HttpRequest& r) { return app_.handle(r); },
                [this](const std::string&, const std::string& path) { return app_.body_limit(path); },
                listener_limits(app_.options)) {
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)curl_ready;
}

WebServer::~WebServer() { stop(); }

void WebServer::start() { listener_.start(app_.options.bind_address, app_.options.port); }

void WebServer::stop() { listener_.stop(); }

void run_web_server(AppState& state, int port) {
  try {
    WebOptions options;
    options.port = port;
    WebServer server(state, options);
    server.start();
    while (state.is_running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  } catch (const std::exception& e) {
    say(std::string("Web服务器启动失败: ") + e.what());
  }
}

}  // namespace cs
