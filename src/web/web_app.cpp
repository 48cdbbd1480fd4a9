#include "web/web_app.h"

#include "config/config_store.h"
#include "web/page_template.h"
#include "web/translations.h"
#include "foundation/text_trim.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

namespace cs::web {

namespace fs = std::filesystem;

namespace {

double system_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

const std::string kGet = "GET";

// Pictures come from this site, from the browser's own memory (a chosen file
// before it is saved, the exact preview) and as data URLs; styles set by the
// editor's scripts go through the style objects, which the policy allows.
constexpr const char* kPagePolicy =
    "default-src 'self'; img-src 'self' blob: data:; font-src 'self' blob: data:; object-src 'none'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

bool changes_state(const std::string& method) { return method != "GET" && method != "HEAD" && method != "OPTIONS"; }

// A browser request that another site made: refused before it can change anything.
bool from_other_origin(const HttpRequest& request) {
  if (!changes_state(request.method)) return false;
  std::string site = lower_ascii(request.header("sec-fetch-site"));
  if (!site.empty()) return site != "same-origin" && site != "none";
  std::string origin = lower_ascii(request.header("origin"));
  if (origin.empty()) return false;  // not sent by a browser's cross-site form or script
  std::size_t scheme = origin.find("://");
  if (scheme == std::string::npos) return true;  // "null" and other opaque origins
  std::string host = origin.substr(scheme + 3);
  return host != lower_ascii(request.header("host"));
}

WebOptions with_defaults(WebOptions options) {
  if (!options.clock) options.clock = system_now;
  return options;
}

}  // namespace

WebApp::WebApp(const WebState& app_state, ServiceCounters& service_counters, WebOptions opts)
    : state(app_state),
      counters(service_counters),
      options(with_defaults(std::move(opts))),
      sessions(options.sessions),
      tls_fingerprint(options.tls ? platform::certificate_fingerprint(options.tls->certificate_pem) : std::string()),
      templates(app_state.paths.resource_dir / "static" / "web") {
  const std::size_t small = options.form_body_limit;
  const std::size_t upload = options.upload_body_limit;
  const std::size_t preview = options.preview_body_limit;
  routes_ = {
      {{"GET"}, "/", false, LoginRule::none, small, handle_login_page},
      {{"POST"}, "/", false, LoginRule::none, small, handle_login_post},
      {{"POST"}, "/logout", false, LoginRule::none, small, handle_logout},
      {{"GET"}, "/icon.ico", false, LoginRule::none, small, handle_icon},
      {{"GET"}, "/static/", true, LoginRule::none, small, handle_static},
      {{"GET"}, "/config", false, LoginRule::redirect, small, handle_config_page},
      {{"POST"}, "/config", false, LoginRule::redirect, small, handle_config_save},
      {{"POST"}, "/change_password", false, LoginRule::redirect, small, handle_change_password},
      // The thumbnails show the machine's own values: behind the login, as the page that shows them.
      {{"GET"}, "/theme_thumbnail/", true, LoginRule::redirect, small, handle_theme_thumbnail},
      {{"GET"}, "/custom_panel", false, LoginRule::redirect, small, handle_custom_panel_page},
      {{"GET"}, "/img/", true, LoginRule::redirect, small, handle_image},
      {{"GET"}, "/fonts/", true, LoginRule::redirect, small, handle_font},
      {{"POST"}, "/save_custom_panels", false, LoginRule::json_403, upload, handle_save_custom_panels},
      {{"POST"}, "/show_custom_panels", false, LoginRule::json_403, small, handle_show_custom_panels},
      {{"GET"}, "/export_panel/", true, LoginRule::redirect, small, handle_export_panel},
      {{"POST"}, "/import_panel", false, LoginRule::json_403, upload, handle_import_panel},
      {{"POST"}, "/preview_panel", false, LoginRule::json_403, preview, handle_panel_preview},
      {{"GET"}, "/screen_frame", false, LoginRule::redirect, small, handle_screen_frame},
      {{"POST"}, "/dismiss_notice", false, LoginRule::redirect, small, handle_dismiss_notice},
      // A scraper has no session: the page checks its own token.
      {{"GET"}, "/metrics", false, LoginRule::none, small, handle_metrics},
      {{"POST"}, "/config/metrics", false, LoginRule::redirect, small, handle_metrics_settings_save},
      {{"POST"}, "/config/mqtt", false, LoginRule::redirect, small, handle_mqtt_save},
      {{"GET"}, "/mqtt_status", false, LoginRule::json_403, small, handle_mqtt_status},
      {{"POST"}, "/config/home_assistant", false, LoginRule::redirect, small, handle_home_assistant_save},
      {{"POST"}, "/home_assistant_test", false, LoginRule::json_403, small, handle_home_assistant_test},
  };
}

bool WebApp::check_password(const std::string& stored, const std::string& password) {
  std::lock_guard lock(password_mutex_);
  ++password_checks_;
  return config::verify_password(stored, password);
}

std::string WebApp::make_password_hash(const std::string& password) {
  std::lock_guard lock(password_mutex_);
  return config::hash_password(password);
}

const std::string& WebApp::unmatched_hash() {
  std::call_once(unmatched_once_, [this] { unmatched_hash_ = make_password_hash(SessionStore::new_id()); });
  return unmatched_hash_;
}

const Route* WebApp::find_route(const HttpRequest& request, std::string& allowed) const {
  for (const Route& r : routes_) {
    bool hit = r.has_param ? request.path.size() > r.path.size() && request.path.compare(0, r.path.size(), r.path) == 0
                           : request.path == r.path;
    if (!hit) continue;
    // HEAD is answered as GET; the listener leaves the body out.
    const std::string& method = request.method == "HEAD" ? kGet : request.method;
    if (std::find(r.methods.begin(), r.methods.end(), method) != r.methods.end()) return &r;
    for (const std::string& m : r.methods) {
      allowed += (allowed.empty() ? "" : ", ") + m;
      if (m == kGet) allowed += ", HEAD";
    }
  }
  return nullptr;
}

RequestContext WebApp::open_session(HttpRequest& request, std::string& session_id) {
  RequestContext ctx{request, Session{}, now()};
  session_id = parse_cookies(request.header("cookie"))[kSessionCookie];
  std::optional<Session> stored = sessions.find(session_id);
  if (stored) {
    ctx.session = *stored;
  } else {
    session_id.clear();
  }
  // check_auto_logout: idle for too long, or logged in for too long
  if (ctx.session.logged_in &&
      (!ctx.session.last_activity || ctx.now - *ctx.session.last_activity > kSessionIdleSeconds ||
       !ctx.session.logged_in_at || ctx.now - *ctx.session.logged_in_at > kSessionLifetimeSeconds)) {
    ctx.session = Session{};
  }
  return ctx;
}

bool WebApp::for_another_host(const HttpRequest& request) {
  const std::string header = request.header("host");
  if (header.empty()) return false;  // HTTP/1.0 without a name: no browser sends that
  const std::string host = host_of(header);
  if (machine_names.accepts(host)) return false;
  try {
    return !owner_lists_host(*state.config.page_config(), host);
  } catch (const std::exception&) {
    return true;  // the owner's names are unknown; the machine's own still answer
  }
}

std::optional<HttpResponse> WebApp::refusal(const HttpRequest& request, const Route* route, const std::string& allowed,
                                            RequestContext& ctx) {
  if (for_another_host(request)) return HttpResponse::text(421, "Misdirected Request: unknown host name");
  if (route == nullptr) {
    if (allowed.empty()) return HttpResponse::text(404, "Not Found");
    HttpResponse r = HttpResponse::text(405, "Method Not Allowed");
    r.headers.emplace_back("Allow", allowed);
    return r;
  }
  if (from_other_origin(request)) return HttpResponse::text(403, "Forbidden: cross-origin request refused");
  if (route->login != LoginRule::none && !ctx.session.logged_in) {
    if (route->login == LoginRule::redirect) return HttpResponse::redirect("/");
    return HttpResponse::json(403, Json{{"error", page_text(stored_page_language(state.config), "not_logged_in")}}.dump());
  }
  return std::nullopt;
}

Admission WebApp::admit(HttpRequest& head) {
  std::string session_id;
  RequestContext ctx = open_session(head, session_id);
  std::string allowed;
  const Route* route = find_route(head, allowed);
  if (std::optional<HttpResponse> refused = refusal(head, route, allowed, ctx)) {
    count_status(counters.web_requests, refused->status);
    return Admission{close_session(ctx, session_id, std::move(*refused)), 0};
  }
  return Admission{std::nullopt, route->body_limit};
}

HttpResponse WebApp::handle(HttpRequest& request) {
  std::string session_id;
  RequestContext ctx = open_session(request, session_id);
  std::string allowed;
  const Route* route = find_route(request, allowed);
  HttpResponse response;
  if (std::optional<HttpResponse> refused = refusal(request, route, allowed, ctx)) {
    response = std::move(*refused);
  } else {
    request.route_param = route->has_param ? request.path.substr(route->path.size()) : std::string();
    try {
      response = route->handler(*this, ctx);
    } catch (...) {
      count_status(counters.web_requests, 500);  // the listener answers it and logs the failure
      throw;
    }
  }
  count_status(counters.web_requests, response.status);
  return close_session(ctx, std::move(session_id), std::move(response));
}

HttpResponse WebApp::close_session(RequestContext& ctx, std::string session_id, HttpResponse response) {
  // update_last_activity
  if (ctx.session.logged_in) ctx.session.last_activity = now();

  if (ctx.end_other_logins) sessions.end_all_logins();
  // A login continues under a fresh id; so does what is left of a session
  // whose login a password change ended (its flashed message).
  const bool fresh_id = ctx.new_session_id || ctx.end_other_logins;
  if (fresh_id && !session_id.empty()) {
    sessions.store(session_id, Session{}, ctx.now);
    session_id.clear();
  }
  std::string new_id = sessions.store(session_id, ctx.session, ctx.now);
  // Over HTTPS the cookie never travels in the clear.
  const std::string cookie_attributes = options.tls ? "; Path=/; HttpOnly; SameSite=Lax; Secure" : "; Path=/; HttpOnly; SameSite=Lax";
  if (!ctx.session.empty() && !new_id.empty()) {
    response.headers.emplace_back("Set-Cookie", std::string(kSessionCookie) + "=" + new_id + cookie_attributes);
  } else if (!session_id.empty() && !fresh_id) {
    response.headers.emplace_back("Set-Cookie", std::string(kSessionCookie) + "=" + cookie_attributes + "; Max-Age=0");
  }
  if (response.content_type.rfind("text/html", 0) == 0 || response.content_type == "application/json") {
    response.headers.emplace_back("Cache-Control", "no-store");
  }
  // No page of the admin is shown inside another one, and the pages load
  // scripts, styles, pictures and fonts from this site only.
  const bool own_policy = std::any_of(response.headers.begin(), response.headers.end(),
                                      [](const auto& h) { return lower_ascii(h.first) == "content-security-policy"; });
  if (!own_policy) response.headers.emplace_back("Content-Security-Policy", kPagePolicy);
  response.headers.emplace_back("X-Frame-Options", "DENY");
  response.headers.emplace_back("Referrer-Policy", "same-origin");
  return response;
}

Json take_flashes(Session& session) {
  Json flashes = Json::array();
  for (const FlashMessage& f : session.flashes) flashes.push_back({{"category", f.category}, {"message", f.text}});
  session.flashes.clear();
  return flashes;
}

HttpResponse WebApp::render_page(RequestContext& ctx, const std::string& name, Json context) {
  const std::shared_ptr<const std::string> text = templates.get(name);
  context["flashes"] = take_flashes(ctx.session);
  HttpResponse r;
  r.body = render_template(*text, context);
  return r;
}

HttpResponse WebApp::render_kept_page(RequestContext& ctx, const std::string& name,
                                      const std::shared_ptr<const void>& source, int variant,
                                      const std::function<Json()>& make_context) {
  Json notices = ctx.session.logged_in ? damage_notice_list(state.config, variant) : Json::array();
  if (!ctx.session.flashes.empty() || !notices.empty()) {
    Json context = make_context();
    context["notices"] = std::move(notices);
    return render_page(ctx, name, std::move(context));
  }
  const std::shared_ptr<const std::string> text = templates.get(name);
  HttpResponse r;
  r.body = *kept_pages.get(name, text, source, variant, [&] {
    Json context = make_context();
    context["flashes"] = Json::array();
    return render_template(*text, context);
  });
  return r;
}

HttpResponse serve_file_below(const fs::path& dir, const std::string& relative) {
  if (relative.empty()) return HttpResponse::text(404, "Not Found");
  std::size_t start = 0;
  while (true) {
    std::size_t slash = relative.find('/', start);
    std::string part = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos ||
        part.find('\0') != std::string::npos) {
      return HttpResponse::text(404, "Not Found");
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::error_code ec;
  fs::path base = fs::canonical(dir, ec);
  if (ec) return HttpResponse::text(404, "Not Found");
  fs::path file = fs::canonical(base / relative, ec);
  if (ec || !fs::is_regular_file(file, ec)) return HttpResponse::text(404, "Not Found");
  auto [end, _] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (end != base.end()) return HttpResponse::text(404, "Not Found");
  std::ifstream in(file, std::ios::binary);
  if (!in) return HttpResponse::text(404, "Not Found");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  HttpResponse r;
  r.content_type = content_type_for(file.filename().string());
  r.body = bytes.str();
  return r;
}

}  // namespace cs::web
