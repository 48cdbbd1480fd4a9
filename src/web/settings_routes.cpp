// The settings page, its save, and the password change.
#include "config/config_store.h"
#include "config/setup_update.h"
#include "foundation/json_values.h"
#include "foundation/text_trim.h"
#include "platform/sockets.h"
#include "power/power_profiles.h"
#include "platform/tls_certificate.h"
#include "web/https_identity.h"
#include "web/server.h"
#include "web/translations.h"
#include "web/web_app.h"

namespace cs::web {

namespace {

// Characters of UTF-8 text: every byte that does not continue a sequence.
std::size_t code_points(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// [{value, label, selected}] for a <select>.
Json choices(const Json& labels, const Json& current, long long first_value = 0) {
  Json out = Json::array();
  long long selected = -1;
  try {
    selected = json_to_int(current);
  } catch (const std::exception&) {
  }
  long long value = first_value;
  for (const Json& label : labels) {
    out.push_back({{"value", value}, {"label", label}, {"selected", value == selected}});
    ++value;
  }
  return out;
}

// The device models, named by the power they sustain in the performance mode.
Json model_names(const Json& t) {
  Json names = Json::array();
  for (power::ModelType model : {power::ModelType::first, power::ModelType::second}) {
    names.push_back(format_text(t.at("model_name").get<std::string>(),
                                {{"type", power::stored_number(model)},
                                 {"watts", power::sustained_watts(power::PowerMode::performance, model)}}));
  }
  return names;
}

// What the settings page shows of config, in language lang.
Json config_page_context(const Json& config, int lang, const std::string& fingerprint) {
  const Json& t = translations_for(lang);
  auto stored_setup = config.find("setup");
  Json setup = stored_setup != config.end() && stored_setup->is_object() ? *stored_setup : Json::object();
  Json context = {{"translations", t},
                  {"current_lang", lang},
                  {"lang_tag", language_tag(lang)},
                  {"language_options", language_names()},
                  {"theme_options", t.at("theme_options")},
                  {"mode_options", t.at("mode_options")}};
  for (const char* key : {"type", "offDisplay", "customPanel", "controlParams", "controlDiskTemp", "language",
                          "switchTime", "operationMode", "theme"}) {
    context[key] = setup.contains(key) ? setup[key] : Json();
  }
  context["password_rule"] =
      format_text(t.at("password_rule").get<std::string>(), {{"min_length", static_cast<long long>(config::kMinPasswordLength)}});
  context["password_min_length"] = config::kMinPasswordLength;
  context["https_available"] = platform::tls_available();
  context["https_on"] = https_wanted(config);
  context["https_served"] = !fingerprint.empty();
  context["https_fingerprint"] = fingerprint;
  const std::string listen = listen_address_of(config);
  context["listen_all"] = listen == kAllInterfaces;
  context["listen_loopback"] = listen == kLoopback;
  context["listen_one"] = listen != kAllInterfaces && listen != kLoopback;
  context["listen_one_address"] = context["listen_one"].get<bool>() ? listen : std::string();
  context["language_choices"] = choices(language_names(), Json(lang));
  context["theme_choices"] = choices(t.at("theme_names"), context["theme"]);
  for (Json& theme : context["theme_choices"]) {
    theme["alt"] = fill_in(t.at("theme_thumbnail_alt").get<std::string>(), {{"name", theme["label"].get<std::string>()}});
  }
  context["mode_choices"] = choices(t.at("mode_names"), context["operationMode"]);
  context["model_choices"] = choices(model_names(t), context["type"], 1);
  for (const char* key : {"offDisplay", "customPanel", "controlParams", "controlDiskTemp"}) {
    context[std::string(key) + "_on"] = json_truthy(context[key]);
  }
  context["metrics"] = metrics_settings_context(config);
  context["reporting"] = reporting_page_context(config, lang);
  return context;
}

}  // namespace

HttpResponse handle_config_page(WebApp& app, RequestContext& ctx) {
  const JsonSnapshot config = app.state.config.page_config();
  const int lang = page_language_index(*config);
  return app.render_kept_page(ctx, "config.html", config, lang, [&] { return config_page_context(*config, lang, app.tls_fingerprint); });
}

HttpResponse handle_config_save(WebApp& app, RequestContext& ctx) {
  auto form = parse_form(ctx.request.body);
  auto field = [&](const char* name) -> const std::string* {
    auto it = form.find(name);
    return it == form.end() ? nullptr : &it->second;
  };
  auto integer = [&](const char* name, long long fallback) {
    const std::string* v = field(name);
    return v == nullptr ? fallback : text_to_int(*v);
  };
  auto flag = [&](const char* name) {
    const std::string* v = field(name);
    return v != nullptr && *v == "True";
  };

  Json setup_update = Json::object();
  long long language = 0;
  try {
    setup_update["type"] = integer("type", 1);
    setup_update["offDisplay"] = flag("offDisplay");
    setup_update["controlParams"] = flag("controlParams");
    setup_update["controlDiskTemp"] = flag("controlDiskTemp");
    setup_update["customPanel"] = flag("customPanel");
    language = integer("language", 0);
    setup_update["language"] = language;
    setup_update["switchTime"] = field("switchTime") ? *field("switchTime") : std::string("5");
    setup_update["operationMode"] = integer("operationMode", 0);
    setup_update["theme"] = integer("theme", 0);
    // Only a form that shows the switch changes it (its box is absent when off).
    if (platform::tls_available() && field("https_shown")) setup_update[kHttpsKey] = flag(kHttpsKey);
  } catch (const ValueTypeError& e) {
    return HttpResponse::text(500, page_text(stored_page_language(app.state.config), "settings_value_invalid", {{"reason", e.what()}}));
  }
  if (language < 0 || language > 2) {
    return HttpResponse::text(500, page_text(stored_page_language(app.state.config), "settings_value_invalid",
                                             {{"reason", "language " + std::to_string(language)}}));
  }

  // The listen address changes only when the form has its choice.
  if (const std::string* mode = field("listen_mode")) {
    const std::string* one = field("listen_address");
    const std::string address = *mode == "all"        ? std::string(kAllInterfaces)
                                : *mode == "loopback" ? std::string(kLoopback)
                                : one != nullptr      ? std::string(trim_blanks(*one))
                                                      : std::string();
    if (!platform::ipv4_socket_address(address, 0)) {
      // Nothing is saved: the page stays in the stored language.
      ctx.flash("error", page_text(stored_page_language(app.state.config), "listen_address_invalid"));
      return HttpResponse::redirect("/config");
    }
    setup_update[kListenAddressKey] = address;
  }

  config::update_setup(app.state.config, setup_update);
  ctx.flash("success", translations_for(static_cast<int>(language)).at("success").get<std::string>());
  return HttpResponse::redirect("/config");
}

HttpResponse handle_theme_thumbnail(WebApp& app, RequestContext& ctx) {
  const std::string& name = ctx.request.route_param;
  const long long theme = name.size() == 1 && name[0] >= '0' && name[0] <= '9' ? name[0] - '0' : -1;
  try {
    const JsonSnapshot config = app.state.config.page_config();
    std::optional<std::string> png = app.theme_thumbnails.png(app.preview, *config, theme);
    if (!png) return HttpResponse::text(404, "Not Found");
    HttpResponse r;
    r.content_type = "image/png";
    r.body = std::move(*png);
    r.headers.emplace_back("Cache-Control", "private, max-age=3600");
    return r;
  } catch (const PreviewBusy&) {
    return HttpResponse::text(503, page_text(stored_page_language(app.state.config), "preview_busy"));
  }
}

HttpResponse handle_change_password(WebApp& app, RequestContext& ctx) {
  std::lock_guard writer(app.state.config.config_writer_lock());
  Json config = app.state.config.get_config();
  const Json& t = translations_for(page_language_index(config));
  auto form = parse_form(ctx.request.body);
  auto field = [&](const char* name) {
    auto it = form.find(name);
    return it == form.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
  };
  auto current = field("current_password");
  auto fresh = field("new_password");
  auto confirm = field("confirm_password");

  std::string stored;
  if (config.contains("credentials") && config["credentials"].is_object() &&
      config["credentials"].contains("password") && config["credentials"]["password"].is_string()) {
    stored = config["credentials"]["password"].get<std::string>();
  }
  if (!current || !app.check_password(stored, *current)) {
    ctx.flash("error", t.at("password_incorrect").get<std::string>());
    return HttpResponse::redirect("/config");
  }
  if (fresh.value_or("") != confirm.value_or("") || !fresh) {
    ctx.flash("error", t.at("password_mismatch").get<std::string>());
    return HttpResponse::redirect("/config");
  }
  if (code_points(*fresh) < config::kMinPasswordLength) {
    ctx.flash("error", format_text(t.at("password_too_short").get<std::string>(),
                                   {{"min_length", static_cast<long long>(config::kMinPasswordLength)}}));
    return HttpResponse::redirect("/config");
  }
  if (!config.contains("credentials") || !config["credentials"].is_object()) config["credentials"] = Json::object();
  config["credentials"]["password"] = app.make_password_hash(*fresh);
  app.state.config.write_config(config);
  ctx.session.log_out();
  ctx.end_other_logins = true;  // every other browser logged in with the old password is logged out too
  ctx.flash("success", t.at("password_changed_success").get<std::string>());
  return HttpResponse::redirect("/");
}

}  // namespace cs::web
