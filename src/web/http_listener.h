#pragma once
// The HTTP listener: libmicrohttpd with one thread per connection, bounded
// connections, header memory and per-route body sizes, and a guard that turns
// any exception of a handler into a plain 500 page.
#include "web/http_message.h"

#include <cstddef>
#include <functional>
#include <string>

struct MHD_Daemon;

namespace cs {

struct ListenerLimits {
  unsigned max_connections = 64;
  unsigned connection_timeout_s = 30;
  std::size_t header_memory = 32 * 1024;  // request line and headers of one request
};

class HttpListener {
 public:
  using Handler = std::function<HttpResponse(HttpRequest&)>;
  // Largest body accepted for a method and path; larger ones answer 413.
  using BodyLimit = std::function<std::size_t(const std::string& method, const std::string& path)>;

  HttpListener(Handler handler, BodyLimit body_limit, ListenerLimits limits);
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Binds address:port (port 0 picks a free one) and starts serving; throws on failure.
  void start(const std::string& address, int port);
  void stop();
  int port() const { return port_; }

  // Runs the handler under the exception guard.
  HttpResponse dispatch(HttpRequest& request) const;

 private:
  Handler handler_;
  BodyLimit body_limit_;
  ListenerLimits limits_;
  MHD_Daemon* daemon_ = nullptr;
  int port_ = 0;
};

}  // namespace cs
