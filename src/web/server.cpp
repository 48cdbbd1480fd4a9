#include "web/server.h"

#include "foundation/console.h"
#include "foundation/run_flag.h"
#include "web/https_identity.h"
#include "platform/thread_priority.h"

#include <curl/curl.h>

#include <optional>

namespace cs::web {

WebServer::WebServer(const WebState& state, ServiceCounters& counters, WebOptions options)
    : app_(state, counters, std::move(options)),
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

void WebServer::start() { listener_.start(app_.options.bind_address, app_.options.port, app_.options.tls); }

void WebServer::stop() { listener_.stop(); }

std::string listen_address_of(const Json& config) {
  auto setup = config.find("setup");
  if (setup == config.end() || !setup->is_object()) return kAllInterfaces;
  auto address = setup->find(kListenAddressKey);
  if (address == setup->end() || !address->is_string() || address->get_ref<const std::string&>().empty()) {
    return kAllInterfaces;
  }
  return address->get<std::string>();
}

void run_web_server(const WebState& state, ServiceCounters& counters, int port) {
  try {
    // The listener's threads start from this one and share its lower priority:
    // a flood of requests cannot starve the display loop of its ticks.
    platform::lower_this_thread_priority();
    WebOptions options;
    options.port = port;
    try {
      const Json config = state.config.get_config();
      options.bind_address = listen_address_of(config);
      if (https_wanted(config)) {
        try {
          options.tls = https_identity(state.paths, config);
        } catch (const std::exception& e) {
          // Never the admin in the clear on the network: loopback only until mended.
          say(std::string("HTTPS证书不可用，后台只在本机以HTTP提供: ") + e.what());
          options.bind_address = kLoopback;
        }
      }
    } catch (const std::exception& e) {
      say(std::string("配置文件错误: ") + e.what());
    }
    std::optional<WebServer> server(std::in_place, state, counters, options);
    try {
      server->start();
    } catch (const std::exception& e) {
      if (!options.tls && (options.bind_address == kAllInterfaces || options.bind_address == kLoopback)) throw;
      say("Web服务器无法监听 " + options.bind_address + (options.tls ? " (HTTPS)" : "") + "，改为只以HTTP监听 " +
          kLoopback + ": " + e.what());
      server.reset();
      options.bind_address = kLoopback;
      options.tls.reset();
      server.emplace(state, counters, options);
      server->start();
    }
    state.progress.web_port = service::WebPort::listening;
    wait_for_stop(state.is_running);
  } catch (const std::exception& e) {
    say(std::string("Web服务器启动失败: ") + e.what());
    state.progress.web_port = service::WebPort::failed;
  }
}

}  // namespace cs::web
