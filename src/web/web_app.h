#pragma once
// The web application: the route table with each route's login rule and body
// limit, the hooks around every request (idle log-out, activity time, the
// session cookie, the cross-origin refusal), and what the handlers share.
#include "service/app_state.h"
#include "web/http_message.h"
#include "web/panel_preview.h"
#include "web/sessions.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace cs {

struct ArchiveLimits {
  std::size_t max_entries = 1000;
  std::size_t max_inflated_bytes = 256u * 1024 * 1024;  // all entries together
};

struct WebOptions {
  std::string bind_address = "0.0.0.0";
  int port = 5123;
  // Wall clock in seconds since the epoch; tests inject their own.
  std::function<double()> clock;
  unsigned max_connections = 64;
  unsigned connection_timeout_s = 30;
  std::size_t header_memory = 32 * 1024;
  std::size_t form_body_limit = 64 * 1024;
  std::size_t upload_body_limit = 64u * 1024 * 1024;
  ArchiveLimits archive;
  long ha_connect_timeout_ms = 3000;
  long ha_read_timeout_ms = 5000;
};

inline constexpr const char* kSessionCookie = "cs_session";

// What a handler sees of one request: the request, the browser's session
// (written back after the handler) and the time the request started.
struct RequestContext {
  HttpRequest& request;
  Session session;
  double now = 0;
  bool new_session_id = false;  // set by a login: the session continues under a fresh id

  void flash(const std::string& category, const std::string& text) { session.flashes.push_back({category, text}); }
};

class WebApp;
using RouteHandler = std::function<HttpResponse(WebApp&, RequestContext&)>;

enum class LoginRule { none, redirect, json_403 };

struct Route {
  std::vector<std::string> methods;
  std::string path;     // exact path, or a prefix ending in "/" when has_param
  bool has_param = false;
  LoginRule login = LoginRule::none;
  std::size_t body_limit = 0;
  RouteHandler handler;
};

class WebApp {
 public:
  WebApp(AppState& state, WebOptions options);

  AppState& state;
  const WebOptions options;
  SessionStore sessions;
  FailedLogins failed_attempts;
  // The editor's exact preview and the screen mirror, each limited per client.
  PanelPreview preview{state};
  RateLimiter preview_limiter{4, 2};
  RateLimiter mirror_limiter{4, 2};

  double now() const { return options.clock(); }

  // argon2id needs tens of MiB per check: one check or hash at a time.
  bool check_password(const std::string& stored, const std::string& password);
  std::string make_password_hash(const std::string& password);

  // Answers one request: route, hooks, session cookie.
  HttpResponse handle(HttpRequest& request);
  std::size_t body_limit(const std::string& path) const;

  // Renders static/web/<name> with the context, the session's flashed messages
  // added (and removed from the session).
  HttpResponse render_page(RequestContext& ctx, const std::string& name, Json context);

 private:
  std::vector<Route> routes_;
  std::mutex password_mutex_;
};

// Route handlers, grouped by the file that holds them.
HttpResponse handle_login_page(WebApp&, RequestContext&);
HttpResponse handle_login_post(WebApp&, RequestContext&);
HttpResponse handle_logout(WebApp&, RequestContext&);
HttpResponse handle_icon(WebApp&, RequestContext&);
HttpResponse handle_static(WebApp&, RequestContext&);
HttpResponse handle_config_page(WebApp&, RequestContext&);
HttpResponse handle_config_save(WebApp&, RequestContext&);
HttpResponse handle_change_password(WebApp&, RequestContext&);
HttpResponse handle_custom_panel_page(WebApp&, RequestContext&);
HttpResponse handle_image(WebApp&, RequestContext&);
HttpResponse handle_font(WebApp&, RequestContext&);
HttpResponse handle_save_custom_panels(WebApp&, RequestContext&);
HttpResponse handle_export_panel(WebApp&, RequestContext&);
HttpResponse handle_import_panel(WebApp&, RequestContext&);
HttpResponse handle_panel_preview(WebApp&, RequestContext&);
HttpResponse handle_screen_frame(WebApp&, RequestContext&);

// true when the credentials match the stored ones; prints and answers false
// when the configuration cannot be read.
bool verify_credentials(WebApp& app, const std::string* username, const std::string* password);

// A file below dir: every component of relative must be a plain name; symbolic
// links leading out of dir are refused too. 404 otherwise.
HttpResponse serve_file_below(const std::filesystem::path& dir, const std::string& relative);

}  // namespace cs
