#include "web/http_listener.h"

#include "foundation/console.h"
#include "platform/error_log.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif
#include <microhttpd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace cs {

namespace {

// What one request collects between the calls of the access handler.
struct PendingRequest {
  HttpRequest request;
  std::string decoded_path;  // from the raw request line, NUL bytes kept
  std::size_t body_limit = 0;
  bool refused = false;
};

MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* headers = static_cast<std::map<std::string, std::string>*>(cls);
  std::string name(key ? key : "");
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto [it, inserted] = headers->emplace(name, value ? value : "");
  if (!inserted) it->second += std::string(", ") + (value ? value : "");
  return MHD_YES;
}

std::string client_address(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return "";
  char text[INET6_ADDRSTRLEN] = {0};
  const sockaddr* sa = info->client_addr;
  if (sa->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
  } else if (sa->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
  }
  return text;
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

MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                      const char* upload_data, size_t* upload_data_size, void** con_cls) {
  auto* self = static_cast<HttpListener*>(cls);
  auto* pending = static_cast<PendingRequest*>(*con_cls);
  if (pending == nullptr) {
    return MHD_NO;  // set up in the URI log callback; never reached
  }
  if (pending->request.method.empty()) {
    // First call: headers are in.
    pending->request.method = method ? method : "";
    (void)url;  // MHD's own decoding stops at a %00; ours keeps every byte
    pending->request.path = pending->decoded_path;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_header, &pending->request.headers);
    pending->request.client_ip = client_address(connection);
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (length != nullptr) {
      char* end = nullptr;
      unsigned long long declared = std::strtoull(length, &end, 10);
      if (declared > pending->body_limit) {
        pending->refused = true;
        return send(connection, HttpResponse::text(413, "Request body too large"));
      }
      pending->request.body.reserve(static_cast<std::size_t>(declared));
    }
    return MHD_YES;
  }
  if (pending->refused) return MHD_NO;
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
  HttpResponse response = self->dispatch(pending->request);
  return send(connection, response);
}

void on_completed(void*, MHD_Connection*, void** con_cls, MHD_RequestTerminationCode) {
  delete static_cast<PendingRequest*>(*con_cls);
  *con_cls = nullptr;
}

struct ListenerContext {
  HttpListener::BodyLimit* body_limit;
};

// Called once per request before the access handler: allocates its state and
// fixes the body limit of its route from the raw request line.
void* on_uri(void* cls, const char* uri, MHD_Connection*) {
  auto* body_limit = static_cast<HttpListener::BodyLimit*>(cls);
  auto* pending = new PendingRequest;
  std::string path(uri ? uri : "");
  path = path.substr(0, path.find('?'));
  pending->decoded_path = url_decode(path, false);
  // The method is not known yet here; the limit depends on the path alone.
  pending->body_limit = (*body_limit)("", pending->decoded_path);
  return pending;
}

}  // namespace

HttpListener::HttpListener(Handler handler, BodyLimit body_limit, ListenerLimits limits)
    : handler_(std::move(handler)), body_limit_(std::move(body_limit)), limits_(limits) {}

HttpListener::~HttpListener() { stop(); }

HttpResponse HttpListener::dispatch(HttpRequest& request) const {
  try {
    return handler_(request);
  } catch (const std::exception& e) {
    log_error("web request " + request.method + " " + request.path + " failed", e.what());
  } catch (...) {
    log_error("web request " + request.method + " " + request.path + " failed", "unknown exception");
  }
  return server_error_page();
}

void HttpListener::start(const std::string& address, int port) {
  if (daemon_ != nullptr) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    throw std::runtime_error("invalid bind address " + address);
  }
  daemon_ = MHD_start_daemon(
      MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL, static_cast<uint16_t>(port),
      nullptr, nullptr, &on_request, this, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&addr),
      MHD_OPTION_CONNECTION_LIMIT, limits_.max_connections, MHD_OPTION_CONNECTION_TIMEOUT,
      limits_.connection_timeout_s, MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.header_memory,
      MHD_OPTION_URI_LOG_CALLBACK, &on_uri, &body_limit_, MHD_OPTION_NOTIFY_COMPLETED, &on_completed, nullptr,
      MHD_OPTION_END);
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

}  // namespace cs
