// The settings page's MQTT and Home Assistant sections: their saves, the
// broker's live status line and the Home Assistant test.
#include "config/setup_update.h"
#include "foundation/console.h"
#include "foundation/json_reader.h"
#include "foundation/json_values.h"
#include "mqtt/mqtt_settings.h"
#include "telemetry/http_fetch.h"
#include "web/reporting_texts.h"
#include "web/translations.h"
#include "web/web_app.h"

#include <algorithm>
#include <map>

namespace cs::web {

namespace {

using Form = std::map<std::string, std::string>;

bool form_flag(const Form& form, const char* name) { return form_text(form, name) == "True"; }

// A whole number of the form within [min, max], or nothing.
std::optional<long long> form_whole(const Form& form, const char* name, long long min, long long max) {
  return whole_number_within(Json(form_text(form, name)), min, max);
}

const Json& stored_setup(const Json& config) {
  static const Json none = Json::object();
  auto it = config.find("setup");
  return it != config.end() && it->is_object() ? *it : none;
}

std::string stored_text(const Json& setup, const char* key) {
  auto it = setup.find(key);
  return it != setup.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A host name or address as a broker's: no blanks, slashes or control characters.
bool plain_host(const std::string& host) {
  if (host.size() > 253) return false;
  return std::none_of(host.begin(), host.end(), [](unsigned char c) { return c <= 0x20 || c == '/' || c == 0x7f; });
}

bool web_address(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

HttpResponse back_with(RequestContext& ctx, const char* category, const std::string& text) {
  ctx.flash(category, text);
  return HttpResponse::redirect("/config");
}

// Why the form's MQTT settings cannot be stored: the key of its text and the
// words it takes; no key with the settings in *out.
struct FormProblem {
  std::string key;
  std::map<std::string, std::string> words;
};

FormProblem read_mqtt_form(const Form& form, const mqtt::MqttSettings& stored, mqtt::MqttSettings* out) {
  mqtt::MqttSettings s;
  s.enabled = form_flag(form, "mqtt_enabled");
  s.host = form_text(form, "mqtt_host");
  if (!plain_host(s.host)) return {"mqtt_host_invalid", {}};
  if (s.enabled && s.host.empty()) return {"mqtt_host_needed", {}};
  const auto port = form_whole(form, "mqtt_port", 1, 65535);
  if (!port) return {"mqtt_port_invalid", {}};
  s.port = static_cast<int>(*port);
  s.username = form_text(form, "mqtt_username");
  const std::string password = form_text(form, "mqtt_password");
  s.password = password.empty() ? stored.password : password;  // write-only: empty keeps the stored one
  s.tls = form_flag(form, "mqtt_tls");
  s.discovery_prefix = form_text(form, "mqtt_discovery_prefix");
  if (std::string problem = mqtt::topic_prefix_problem(s.discovery_prefix); !problem.empty()) {
    return {"mqtt_topic_invalid", {{"field", "discovery_prefix"}, {"problem", problem}}};
  }
  s.base_topic = form_text(form, "mqtt_base_topic");
  if (!s.base_topic.empty()) {
    if (std::string problem = mqtt::topic_prefix_problem(s.base_topic); !problem.empty()) {
      return {"mqtt_topic_invalid", {{"field", "base_topic"}, {"problem", problem}}};
    }
  }
  const auto interval = form_whole(form, "mqtt_interval", mqtt::kMinInterval, mqtt::kMaxInterval);
  if (!interval) {
    return {"mqtt_interval_invalid",
            {{"min", std::to_string(mqtt::kMinInterval)}, {"max", std::to_string(mqtt::kMaxInterval)}}};
  }
  s.interval = static_cast<int>(*interval);
  *out = s;
  return {};
}

}  // namespace

Json reporting_page_context(const Json& config, int lang) {
  const Json& setup = stored_setup(config);
  const mqtt::MqttSettings s = mqtt::mqtt_settings(setup);
  Json m = mqtt::mqtt_settings_json(s);
  m.erase("password");  // never sent back to the browser
  m["password_set"] = !s.password.empty();
  return Json{{"texts", reporting_texts(lang)},
              {"mqtt", m},
              {"ha_url", stored_text(setup, "ha_url")},
              {"ha_token_set", !stored_text(setup, "ha_token").empty()}};
}

HttpResponse handle_mqtt_save(WebApp& app, RequestContext& ctx) {
  const Form form = parse_form(ctx.request.body);
  // Held from the read on: the password kept is the one stored when the change is written.
  std::lock_guard writer(app.state.config.config_writer_lock());
  const Json config = app.state.config.get_config();
  const int lang = page_language_index(config);
  mqtt::MqttSettings settings;
  const FormProblem problem = read_mqtt_form(form, mqtt::mqtt_settings(stored_setup(config)), &settings);
  if (!problem.key.empty()) {
    return back_with(ctx, "error", page_text(lang, "save_failure") + page_text(lang, problem.key, problem.words));
  }
  config::update_setup(app.state.config, Json{{"mqtt", mqtt::mqtt_settings_json(settings)}});
  return back_with(ctx, "success", translations_for(lang).at("success").get<std::string>());
}

HttpResponse handle_mqtt_status(WebApp& app, RequestContext&) {
  const service::BrokerReport report = app.state.broker_status.get();
  const int lang = page_language_index(*app.state.config.page_config());
  const Json& t = reporting_texts(lang);
  const char* state = "off";
  switch (report.state) {
    case service::BrokerState::off: state = "off"; break;
    case service::BrokerState::connecting: state = "connecting"; break;
    case service::BrokerState::connected: state = "connected"; break;
    case service::BrokerState::tls_unavailable: state = "tls_unavailable"; break;
  }
  std::string line = t.at(std::string("state_") + state).get<std::string>();
  if (!report.last_error.empty()) line += " (" + t.at("last_error").get<std::string>() + ": " + report.last_error + ")";
  return HttpResponse::json(200, Json{{"state", state}, {"error", report.last_error}, {"line", line}}.dump());
}

HttpResponse handle_home_assistant_save(WebApp& app, RequestContext& ctx) {
  const Form form = parse_form(ctx.request.body);
  const std::string url = form_text(form, "ha_url");
  const std::string token = form_text(form, "ha_token");
  std::lock_guard writer(app.state.config.config_writer_lock());
  const Json config = app.state.config.get_config();
  const int lang = page_language_index(config);
  if (!url.empty() && !web_address(url)) {
    return back_with(ctx, "error", page_text(lang, "save_failure") + page_text(lang, "ha_url_invalid"));
  }
  Json changes = {{"ha_url", url}};
  if (!token.empty()) changes["ha_token"] = token;  // write-only: empty keeps the stored one
  // The collector sees the newer file and polls with these from its next
  // cycle on; no restart.
  config::update_setup(app.state.config, changes);
  return back_with(ctx, "success", translations_for(lang).at("success").get<std::string>());
}

HttpResponse handle_home_assistant_test(WebApp& app, RequestContext& ctx) {
  const Form form = parse_form(ctx.request.body);
  const JsonSnapshot config = app.state.config.page_config();
  const Json& setup = stored_setup(*config);
  std::string url = form_text(form, "ha_url");
  if (url.empty()) url = stored_text(setup, "ha_url");
  std::string token = form_text(form, "ha_token");
  if (token.empty()) token = stored_text(setup, "ha_token");
  auto answer = [](const std::string& error) { return HttpResponse::json(200, Json{{"error", error}}.dump()); };
  if (url.empty() || token.empty()) return answer("no address or no token");
  if (!web_address(url)) return answer("not an http(s) address");
  while (!url.empty() && url.back() == '/') url.pop_back();

  const telemetry::FetchLimits limits = app.options.ha_limits;
  const telemetry::HttpFetchResult result =
      telemetry::http_fetch(url + "/api/states", {"Authorization: Bearer " + token}, limits);
  if (!result.transferred) return answer(result.error);
  if (result.status != 200) {
    return answer("HTTP " + std::to_string(result.status) + (result.status == 401 ? " (the token was refused)" : ""));
  }
  Outcome<Json> parsed = read_json(result.body, kRemoteJson);
  if (!parsed) return answer("not a state list: " + parsed.error());
  if (!parsed.value().is_array()) return answer("not a state list");
  long long count = 0;
  for (const Json& entity : parsed.value()) {
    if (!entity.is_object()) continue;
    auto id = entity.find("entity_id");
    if (id != entity.end() && id->is_string() && id->get<std::string>().rfind("sensor.", 0) == 0) ++count;
  }
  return HttpResponse::json(200, Json{{"count", count}}.dump());
}

}  // namespace cs::web
