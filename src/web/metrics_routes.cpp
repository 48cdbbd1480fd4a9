// GET /metrics for a Prometheus scraper, and the settings page's section that
// switches it on and sets its token.
#include "config/metrics_settings.h"
#include "foundation/text_trim.h"
#include "web/metrics_page.h"
#include "web/metrics_text.h"
#include "web/translations.h"
#include "web/web_app.h"

namespace cs::web {

namespace {

// Longest token the settings page takes; a scraper sends it in a header.
constexpr std::size_t kMaxTokenLength = 256;

// The credentials of "Authorization: Bearer <token>", or nothing.
std::optional<std::string_view> bearer_token(std::string_view header) {
  header = trim_view(header);
  constexpr std::string_view kScheme = "bearer ";
  if (header.size() < kScheme.size() || lower_ascii(header.substr(0, kScheme.size())) != kScheme) return std::nullopt;
  return trim_view(header.substr(kScheme.size()));
}

// A token a scraper can send as it is: printable ASCII without blanks.
bool sendable_token(const std::string& token) {
  if (token.size() > kMaxTokenLength) return false;
  for (unsigned char c : token) {
    if (c <= ' ' || c >= 0x7f) return false;
  }
  return true;
}

HttpResponse unauthorized() {
  HttpResponse r = HttpResponse::text(401, "Unauthorized");
  r.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"casescreen metrics\"");
  return r;
}

}  // namespace

HttpResponse handle_metrics(WebApp& app, RequestContext& ctx) {
  const config::MetricsSettings settings = config::metrics_settings(*app.state.config.page_config());
  if (!settings.enabled) return HttpResponse::text(404, "Not Found");
  if (!settings.token.empty()) {
    const std::string authorization = ctx.request.header("authorization");
    const std::optional<std::string_view> token = bearer_token(authorization);
    if (!token || !config::scrape_token_matches(settings.token, *token)) return unauthorized();
  }
  HttpResponse r;
  r.content_type = kExpositionContentType;
  // The broker link's gauge follows the status the MQTT reporter publishes.
  app.counters.mqtt_connected = app.state.broker_status.get().state == service::BrokerState::connected;
  r.body = render_metrics(app.state.telemetry.snapshot_tables(), app.state.host_system, app.counters);
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

Json metrics_settings_context(const Json& config) {
  const config::MetricsSettings settings = config::metrics_settings(config);
  return {{"enabled", settings.enabled},
          {"token_set", !settings.token.empty()},
          {"open", settings.enabled && settings.token.empty()}};
}

HttpResponse handle_metrics_settings_save(WebApp& app, RequestContext& ctx) {
  std::lock_guard writer(app.state.config.config_writer_lock());
  Json config = app.state.config.get_config();
  const Json& t = translations_for(page_language_index(config));
  const auto form = parse_form(ctx.request.body);
  const std::string fresh_token = form_text(form, "metrics_token");
  if (!sendable_token(fresh_token)) {
    ctx.flash("error", t.at("metrics_token_invalid").get<std::string>());
    return HttpResponse::redirect("/config");
  }
  config::MetricsSettings settings = config::metrics_settings(config);
  settings.enabled = form_text(form, "metrics_enabled") == "True";
  if (form_text(form, "metrics_token_clear") == "True") settings.token.clear();
  if (!fresh_token.empty()) settings.token = config::hash_scrape_token(fresh_token);

  if (!config.contains("setup") || !config["setup"].is_object()) config["setup"] = Json::object();
  config["setup"]["metrics"] = {{"enabled", settings.enabled}, {"token", settings.token}};
  app.state.config.write_config(config);
  ctx.flash("success", t.at("success").get<std::string>());
  return HttpResponse::redirect("/config");
}

}  // namespace cs::web
