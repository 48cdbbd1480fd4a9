#pragma once
// The HTTP listener: libmicrohttpd with one thread per connection. A request is
// admitted or answered from its head alone, before any of its body is read;
// connections are bounded in number (in all and per client address), in header
// memory and in time; any exception of the application becomes a plain 500 page.
#include "web/connection_watch.h"
#include "web/http_message.h"
#include "platform/error_log.h"
#include "platform/tls_certificate.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

struct MHD_Daemon;

namespace cs::web {

struct ListenerLimits {
  // Above three quarters of max_connections, each new connection shuts down
  // the one that has waited longest for a request head, so the last places
  // stay free for newcomers.
  unsigned max_connections = 64;
  unsigned per_address_connections = 16;
  unsigned connection_timeout_s = 30;     // without any traffic
  std::size_t header_memory = 32 * 1024;  // request line and headers of one request
  // Time for a whole request head, counted from the connection's start or the
  // end of its previous request; a trickle of bytes does not extend it.
  std::chrono::milliseconds head_time{10'000};
  // A body (and a response) gets head_time plus the time its size takes at
  // this rate.
  std::size_t min_bytes_per_second = 256 * 1024;
};

// What the application decides from the request line and the headers.
struct Admission {
  std::optional<HttpResponse> answer;  // set: sent at once, the body is never read
  std::size_t body_limit = 0;          // otherwise: the largest body accepted (413 above it)
};

class HttpListener {
 public:
  using Handler = std::function<HttpResponse(HttpRequest&)>;
  // Sees the request without its body.
  using Admit = std::function<Admission(HttpRequest&)>;

  // A request that throws is answered 500 and written to the log.
  HttpListener(Admit admit, Handler handler, ListenerLimits limits, const platform::ErrorLog& log);
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Binds address:port (port 0 picks a free one) and starts serving, over TLS
  // with the identity when one is given; throws on failure.
  void start(const std::string& address, int port, const std::optional<platform::TlsIdentity>& tls = std::nullopt);
  void stop();
  int port() const { return port_; }
  const ListenerLimits& limits() const { return limits_; }
  ConnectionWatch& watch() { return watch_; }

  // Run the application under the exception guard.
  Admission admit(HttpRequest& head) const;
  HttpResponse dispatch(HttpRequest& request) const;

  // The deadline for transferring a body or response of this size.
  ConnectionWatch::Clock::time_point transfer_deadline(std::size_t bytes) const;

 private:
  Admit admit_;
  Handler handler_;
  ListenerLimits limits_;
  const platform::ErrorLog& log_;
  ConnectionWatch watch_;  // outlives the daemon: connections report their end to it
  std::optional<platform::TlsIdentity> tls_;  // kept while the daemon runs
  MHD_Daemon* daemon_ = nullptr;
  int port_ = 0;
};

}  // namespace cs::web
