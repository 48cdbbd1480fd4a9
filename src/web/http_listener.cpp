#include "web/http_listener.h"

#include "foundation/console.h"
#include "platform/error_log.h"
#include "platform/sockets.h"
#include "foundation/text_trim.h"

#include <microhttpd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace cs::web {

namespace {

// What one request collects between the calls of the access handler.
struct PendingRequest {
  HttpRequest request;
  std::string decoded_path;  // from the raw request line, NUL bytes kept
  std::size_t body_limit = 0;
  bool admitted = false;
  bool refused = false;
};

MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* headers = static_cast<std::map<std::string, std::string>*>(cls);
  std::string name = lower_ascii(key ? key : "");
  auto [it, inserted] = headers->emplace(name, value ? value : "");
  if (!inserted) it->second += std::string(", ") + (value ? value : "");
  return MHD_YES;
}

std::string client_address(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr) return "";
  return platform::address_text(info->client_addr);
}

MHD_Result send(MHD_Connection* connection, const HttpResponse& r) {
  MHD_Response* response =
      MHD_create_response_from_buffer(r.body.size(), const_cast<char*>(r.body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, "Content-Type", r.content_type.c_str());
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  for (const auto& [name, value] : r.headers) {
    // A header value never carries a line break into the response.
    if (value.find_first_of("\r\n") != std::string::npos) continue;
    MHD_add_response_header(response, name.c_str(), value.c_str());
  }
  MHD_Result ok = MHD_queue_response(connection, static_cast<unsigned>(r.status), response);
  MHD_destroy_response(response);
  return ok;
}

HttpResponse server_error_page() {
  HttpResponse r;
  r.status = 500;
  r.body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>500 Internal Server Error</title></head>"
           "<body><h1>Internal Server Error</h1><p>The server could not complete the request.</p></body></html>";
  return r;
}

// Called with the head of a request first (before any of its body is read),
// then with each piece of the body, then once more with nothing when the body
// is complete.
MHD_Result on_request(void* cls, MHD_Connection* connection, const char*, const char* method, const char*,
                      const char* upload_data, size_t* upload_data_size, void** con_cls) {
  auto* self = static_cast<HttpListener*>(cls);
  auto* pending = static_cast<PendingRequest*>(*con_cls);
  if (pending == nullptr) return MHD_NO;  // set up in the URI log callback; never reached
  if (pending->refused) return MHD_NO;
  if (!pending->admitted) {
    pending->admitted = true;
    HttpRequest& head = pending->request;
    head.method = method ? method : "";
    head.path = pending->decoded_path;  // MHD's own decoding stops at a %00; ours keeps every byte
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_header, &head.headers);
    head.client_ip = client_address(connection);
    Admission admission = self->admit(head);
    if (admission.answer) {
      pending->refused = true;
      self->watch().set_deadline(connection, self->transfer_deadline(admission.answer->body.size()));
      return send(connection, *admission.answer);
    }
    pending->body_limit = admission.body_limit;
    std::size_t declared = 0;
    if (const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
      unsigned long long value = std::strtoull(length, nullptr, 10);
      if (value > pending->body_limit) {
        pending->refused = true;
        HttpResponse too_large = HttpResponse::text(413, "Request body too large");
        self->watch().set_deadline(connection, self->transfer_deadline(too_large.body.size()));
        return send(connection, too_large);
      }
      declared = static_cast<std::size_t>(value);
      head.body.reserve(declared);
    }
    const bool chunked = head.header("transfer-encoding").find("chunked") != std::string::npos;
    self->watch().set_deadline(connection, declared > 0 || chunked
                                               ? std::optional(self->transfer_deadline(chunked ? pending->body_limit : declared))
                                               : std::nullopt);
    return MHD_YES;
  }
  if (*upload_data_size > 0) {
    if (pending->request.body.size() + *upload_data_size > pending->body_limit) {
      // A chunked body grew past the limit: the connection is dropped.
      pending->refused = true;
      return MHD_NO;
    }
    pending->request.body.append(upload_data, *upload_data_size);
    *upload_data_size = 0;
    return MHD_YES;
  }
  self->watch().set_deadline(connection, std::nullopt);  // the application's own time
  HttpResponse response = self->dispatch(pending->request);
  self->watch().set_deadline(connection, self->transfer_deadline(response.body.size()));
  return send(connection, response);
}

// The end of a request: the connection may wait for the next one, with a new
// head budget.
void on_completed(void* cls, MHD_Connection* connection, void** con_cls, MHD_RequestTerminationCode) {
  auto* self = static_cast<HttpListener*>(cls);
  delete static_cast<PendingRequest*>(*con_cls);
  *con_cls = nullptr;
  self->watch().await_head(connection, ConnectionWatch::Clock::now() + self->limits().head_time);
}

void on_connection(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
  auto* self = static_cast<HttpListener*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info != nullptr) {
      self->watch().opened(connection, static_cast<platform::SocketHandle>(info->connect_fd), ConnectionWatch::Clock::now() + self->limits().head_time);
    }
  } else {
    self->watch().closed(connection);
  }
}

// Called once per request before the access handler: allocates its state and
// keeps the raw path.
void* on_uri(void*, const char* uri, MHD_Connection*) {
  auto* pending = new PendingRequest;
  std::string path(uri ? uri : "");
  path = path.substr(0, path.find('?'));
  pending->decoded_path = url_decode(path, false);
  return pending;
}

template <typename Result, typename Body>
Result guarded(const platform::ErrorLog& log, const HttpRequest& request, Body body) {
  try {
    return body();
  } catch (const std::exception& e) {
    log.write("web request " + request.method + " " + request.path + " failed", e.what());
  } catch (...) {
    log.write("web request " + request.method + " " + request.path + " failed", "unknown exception");
  }
  if constexpr (std::is_same_v<Result, Admission>) {
    return Admission{server_error_page(), 0};
  } else {
    return server_error_page();
  }
}

}  // namespace

HttpListener::HttpListener(Admit admit, Handler handler, ListenerLimits limits, const platform::ErrorLog& log)
    : admit_(std::move(admit)),
      handler_(std::move(handler)),
      limits_(limits),
      log_(log),
      watch_(limits.max_connections - std::max(1u, limits.max_connections / 4)) {}

HttpListener::~HttpListener() { stop(); }

Admission HttpListener::admit(HttpRequest& head) const {
  return guarded<Admission>(log_, head, [&] { return admit_(head); });
}

HttpResponse HttpListener::dispatch(HttpRequest& request) const {
  return guarded<HttpResponse>(log_, request, [&] { return handler_(request); });
}

ConnectionWatch::Clock::time_point HttpListener::transfer_deadline(std::size_t bytes) const {
  const double seconds = static_cast<double>(bytes) / static_cast<double>(std::max<std::size_t>(limits_.min_bytes_per_second, 1));
  return ConnectionWatch::Clock::now() + limits_.head_time +
         std::chrono::duration_cast<ConnectionWatch::Clock::duration>(std::chrono::duration<double>(seconds));
}

void HttpListener::start(const std::string& address, int port, const std::optional<platform::TlsIdentity>& tls) {
  if (daemon_ != nullptr) return;
  const std::optional<platform::Ipv4SocketAddress> bind_to = platform::ipv4_socket_address(address, port);
  if (!bind_to) throw std::runtime_error("invalid bind address " + address);
  tls_ = tls;
  if (tls_ && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) throw std::runtime_error("the HTTP library has no TLS");
  // Without TLS the key and certificate options are left at their ends.
  const MHD_OPTION key_option = tls_ ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END;
  const char* key = tls_ ? tls_->key_pem.c_str() : nullptr;
  const char* cert = tls_ ? tls_->certificate_pem.c_str() : nullptr;
  daemon_ = MHD_start_daemon(
      MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | (tls_ ? MHD_USE_TLS : 0),
      static_cast<uint16_t>(port),
      nullptr, nullptr, &on_request, this, MHD_OPTION_SOCK_ADDR, const_cast<sockaddr*>(bind_to->get()),
      MHD_OPTION_CONNECTION_LIMIT, limits_.max_connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      limits_.per_address_connections, MHD_OPTION_CONNECTION_TIMEOUT, limits_.connection_timeout_s,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.header_memory, MHD_OPTION_URI_LOG_CALLBACK, &on_uri, nullptr,
      MHD_OPTION_NOTIFY_COMPLETED, &on_completed, this, MHD_OPTION_NOTIFY_CONNECTION, &on_connection, this,
      key_option, key, MHD_OPTION_HTTPS_MEM_CERT, cert, MHD_OPTION_END);
  if (daemon_ == nullptr) {
    throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port));
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info != nullptr ? info->port : port;
}

void HttpListener::stop() {
  if (daemon_ == nullptr) return;
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
}

}  // namespace cs::web
