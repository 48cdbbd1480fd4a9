#pragma once
// The web application: the route table with each route's login rule and body
// limit, the hooks around every request (idle log-out, activity time, the
// session cookie, the cross-origin refusal), and what the handlers share.
#include "foundation/service_counters.h"
#include "web/http_listener.h"
#include "web/editor_page.h"
#include "web/kept_pages.h"
#include "web/host_names.h"
#include "web/http_message.h"
#include "web/page_template.h"
#include "web/panel_preview.h"
#include "web/theme_thumbnails.h"
#include "web/sessions.h"
#include "foundation/repeat_filter.h"
#include "web/web_state.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace cs::web {

struct ArchiveLimits {
  std::size_t max_entries = 1000;
  std::size_t max_inflated_bytes = 256u * 1024 * 1024;  // all entries together
};

struct WebOptions {
  std::string bind_address = "0.0.0.0";
  int port = 5123;
  // Wall clock in seconds since the epoch; tests inject their own.
  std::function<double()> clock;
  ListenerLimits listener;
  SessionBudget sessions;
  // Bodies per kind of route; only logged-in users get past the form limit.
  std::size_t form_body_limit = 64 * 1024;
  std::size_t preview_body_limit = 16u * 1024 * 1024;  // a panel with its unsaved pictures as data URLs
  std::size_t upload_body_limit = 64u * 1024 * 1024;  // archives and the saved panels
  ArchiveLimits archive;
  telemetry::FetchLimits ha_limits;  // the editor's Home Assistant list
  // Set: the admin is served over HTTPS with this key and certificate.
  std::optional<platform::TlsIdentity> tls;
};

inline constexpr const char* kSessionCookie = "cs_session";

// What a handler sees of one request: the request, the browser's session
// (written back after the handler) and the time the request started.
struct RequestContext {
  HttpRequest& request;
  Session session;
  double now = 0;
  bool new_session_id = false;  // set by a login: the session continues under a fresh id
  bool end_other_logins = false;  // set by a password change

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
  WebApp(const WebState& state, ServiceCounters& counters, WebOptions options);

  const WebState state;
  // The service's health: every answer is counted here, /metrics shows it all.
  ServiceCounters& counters;
  const WebOptions options;
  SessionStore sessions;
  // The served certificate's fingerprint, "" without HTTPS.
  const std::string tls_fingerprint;
  FailedLogins failed_attempts;
  // The editor's exact preview and the screen mirror, each limited per client.
  PanelPreview preview{{state.paths, state.host_system, state.telemetry, state.remote, state.graph_history}};
  RateLimiter preview_limiter{4, 2};
  RateLimiter mirror_limiter{4, 2};
  // The settings page's pictures of the built-in themes, drawn once.
  ThemeThumbnails theme_thumbnails;
  // The templates of static/web/ and the editor page's parts, kept while unchanged.
  PageTemplates templates;
  EditorPageCache editor_page{state};
  KeptPages kept_pages;
  // The names a request's Host may give.
  MachineNames machine_names;
  // Details of failed requests, whose answers say only what failed.
  RepeatFilter notices;

  double now() const { return options.clock(); }

  // argon2id needs tens of MiB per check: one check or hash at a time.
  bool check_password(const std::string& stored, const std::string& password);
  // Password checks run so far.
  std::uint64_t password_checks() const { return password_checks_.load(); }
  std::string make_password_hash(const std::string& password);
  // A hash of a random password, made once: checked in place of the stored one
  // when the user name is wrong.
  const std::string& unmatched_hash();

  // Decides from a request's head (no body yet): its usual answer when the
  // route, origin or login refuses it, otherwise the body limit of its route.
  Admission admit(HttpRequest& head);
  // Answers one whole request: route, hooks, session cookie.
  HttpResponse handle(HttpRequest& request);

  // Renders static/web/<name> with the context, the session's flashed messages
  // added (and removed from the session).
  HttpResponse render_page(RequestContext& ctx, const std::string& name, Json context);
  // render_page for a page whose context follows from source and variant
  // alone: made by make_context and rendered when not kept (or when the
  // session has flashed messages, or a logged-in one notices about damaged
  // files), otherwise the kept text. variant is the page's language.
  HttpResponse render_kept_page(RequestContext& ctx, const std::string& name, const std::shared_ptr<const void>& source,
                                int variant, const std::function<Json()>& make_context);

 private:
  // A refusal, or nullopt when the route admits the request. Runs the idle
  // check on the session.
  std::optional<HttpResponse> refusal(const HttpRequest& request, const Route* route, const std::string& allowed,
                                      RequestContext& ctx);
  // A request whose Host names another machine: sent through a name that
  // someone else's DNS points here.
  bool for_another_host(const HttpRequest& request);
  const Route* find_route(const HttpRequest& request, std::string& allowed) const;
  RequestContext open_session(HttpRequest& request, std::string& session_id);
  HttpResponse close_session(RequestContext& ctx, std::string session_id, HttpResponse response);

  std::vector<Route> routes_;
  std::mutex password_mutex_;
  std::once_flag unmatched_once_;
  std::string unmatched_hash_;
  std::atomic<std::uint64_t> password_checks_{0};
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
HttpResponse handle_theme_thumbnail(WebApp&, RequestContext&);
HttpResponse handle_custom_panel_page(WebApp&, RequestContext&);
HttpResponse handle_image(WebApp&, RequestContext&);
HttpResponse handle_font(WebApp&, RequestContext&);
HttpResponse handle_save_custom_panels(WebApp&, RequestContext&);
HttpResponse handle_show_custom_panels(WebApp&, RequestContext&);
HttpResponse handle_export_panel(WebApp&, RequestContext&);
HttpResponse handle_import_panel(WebApp&, RequestContext&);
HttpResponse handle_panel_preview(WebApp&, RequestContext&);
HttpResponse handle_screen_frame(WebApp&, RequestContext&);
HttpResponse handle_dismiss_notice(WebApp&, RequestContext&);
HttpResponse handle_metrics(WebApp&, RequestContext&);
HttpResponse handle_metrics_settings_save(WebApp&, RequestContext&);
HttpResponse handle_mqtt_save(WebApp&, RequestContext&);
HttpResponse handle_mqtt_status(WebApp&, RequestContext&);
HttpResponse handle_home_assistant_save(WebApp&, RequestContext&);
HttpResponse handle_home_assistant_test(WebApp&, RequestContext&);

// What the settings page shows of the MQTT and Home Assistant settings (no
// password and no token), with the sections' texts in language lang.
Json reporting_page_context(const Json& config, int lang);

// The notices about damaged files kept aside, as the pages list them:
// [{copy, text, kept, dismiss}] in the page language.
Json damage_notice_list(config::ConfigStore& store, int language);

// What the settings page shows of the metrics settings: {enabled, token_set,
// open}; never the token.
Json metrics_settings_context(const Json& config);

// The session's flashed messages as the templates list them, removed from the session.
Json take_flashes(Session& session);

// true when the credentials match the stored ones; prints and answers false
// when the configuration cannot be read.
bool verify_credentials(WebApp& app, const std::string* username, const std::string* password);

// A file below dir: every component of relative must be a plain name; symbolic
// links leading out of dir are refused too. 404 otherwise.
HttpResponse serve_file_below(const std::filesystem::path& dir, const std::string& relative);

}  // namespace cs::web
