#include "web/server.h"

#include "foundation/console.h"
#include "foundation/run_flag.h"
#include "platform/thread_priority.h"

#include <curl/curl.h>

namespace cs::web {

WebServer::WebServer(const WebState& state, WebOptions options)
    : app_(state, std::move(options)),
      listener_([this](HttpRequest& head) { return app_.admit(head); },
                [this](HttpRequest& r) { return app_.handle(r); }, app_.options.listener, state.error_log) {
  // The HTTP client library starts itself on first use, and with it its TLS
  // library, which takes megabytes that an owner without remote sources never
  // needs. Only a build whose start is not thread-safe is started here, before
  // the threads that fetch exist.
  if ((curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_THREADSAFE) == 0) {
    static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)curl_ready;
  }
}

WebServer::~WebServer() { stop(); }

void WebServer::start() { listener_.start(app_.options.bind_address, app_.options.port); }

void WebServer::stop() { listener_.stop(); }

void run_web_server(const WebState& state, int port) {
  try {
    // The listener's threads start from this one and share its lower priority:
    // a flood of requests cannot starve the display loop of its ticks.
    platform::lower_this_thread_priority();
    WebOptions options;
    options.port = port;
    WebServer server(state, options);
    server.start();
    wait_for_stop(state.is_running);
  } catch (const std::exception& e) {
    say(std::string("Web服务器启动失败: ") + e.what());
  }
}

}  // namespace cs::web
