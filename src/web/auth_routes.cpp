// Login, log-out, the icon and the static files.
#include "foundation/console.h"
#include "web/translations.h"
#include "web/web_app.h"

#include <algorithm>
#include <cmath>

namespace cs::web {

namespace {

std::string lock_message(const Json& t, double remaining) {
  long long minutes = static_cast<long long>(remaining / 60);
  long long seconds = static_cast<long long>(std::fmod(remaining, 60.0));
  // One minute or one second takes the singular.
  const char* key = minutes == 1 && seconds == 1 ? "login_failed_too_many_attempts_one_one"
                    : minutes == 1               ? "login_failed_too_many_attempts_one_minute"
                    : seconds == 1               ? "login_failed_too_many_attempts_one_second"
                                                 : "login_failed_too_many_attempts";
  return format_text(t.at(key).get<std::string>(), {{"minutes", minutes}, {"seconds", seconds}});
}

}  // namespace

bool verify_credentials(WebApp& app, const std::string* username, const std::string* password) {
  // Every refusal takes as long as a wrong password: a check against a hash
  // that matches nothing, so the time tells nothing about the user name.
  auto refuse = [&] {
    app.check_password(app.unmatched_hash(), password != nullptr ? *password : std::string());
    return false;
  };
  if (username == nullptr || password == nullptr) return refuse();
  Json config;
  try {
    config = app.state.config.get_config();  // fresh: a password just changed counts at once
  } catch (const std::exception& e) {
    say(std::string("配置文件错误: ") + e.what());
    return refuse();
  }
  auto creds = config.find("credentials");
  if (creds == config.end() || !creds->is_object()) return refuse();
  auto stored_user = creds->find("username");
  auto stored_password = creds->find("password");
  if (stored_user == creds->end() || !stored_user->is_string() || stored_password == creds->end() ||
      !stored_password->is_string()) {
    return refuse();
  }
  if (stored_user->get_ref<const std::string&>() != *username) return refuse();
  return app.check_password(stored_password->get<std::string>(), *password);
}

HttpResponse handle_login_page(WebApp& app, RequestContext& ctx) {
  const int lang = page_language_index(*app.state.config.page_config());
  return app.render_kept_page(ctx, "login.html", nullptr, lang, [&] {
    return Json{{"translations", translations_for(lang)}, {"current_lang", lang}, {"lang_tag", language_tag(lang)}};
  });
}

HttpResponse handle_login_post(WebApp& app, RequestContext& ctx) {
  // An unreadable configuration shows the messages in the first language; the
  // attempt then fails in verify_credentials like a wrong password.
  int language = 0;
  try {
    language = page_language_index(*app.state.config.page_config());
  } catch (const std::exception&) {
  }
  const Json& t = translations_for(language);
  const std::string& address = ctx.request.client_ip;
  // The attempt is counted before the password is checked, so that however many
  // arrive together, no more than kMaxFailedLogins of them are ever checked
  // before the address is locked.
  int attempt = 0;
  {
    std::lock_guard lock(app.failed_attempts.lock());
    FailedLogins::Entry entry = app.failed_attempts.get(address);
    double now = app.now();
    if (entry.lock_time > now) {
      ctx.flash("error", lock_message(t, entry.lock_time - now));
      return HttpResponse::redirect("/");
    }
    entry.attempts += 1;
    entry.lock_time = entry.attempts >= kMaxFailedLogins ? now + kLoginLockSeconds : 0;
    app.failed_attempts.put(address, entry);
    attempt = entry.attempts;
  }
  const std::uint64_t generation = app.sessions.login_generation();
  auto form = parse_form(ctx.request.body);
  auto user = form.find("username");
  auto pass = form.find("password");
  bool ok = verify_credentials(app, user == form.end() ? nullptr : &user->second,
                               pass == form.end() ? nullptr : &pass->second);
  std::lock_guard lock(app.failed_attempts.lock());
  if (ok) {
    app.failed_attempts.erase(address);
    ctx.session.logged_in = true;
    ctx.session.login_generation = generation;
    ctx.new_session_id = true;
    ctx.session.last_activity = app.now();
    ctx.session.logged_in_at = ctx.session.last_activity;
    return HttpResponse::redirect("/config");
  }
  if (attempt >= kMaxFailedLogins) {
    // The lock runs from the end of the failed check.
    FailedLogins::Entry entry = app.failed_attempts.get(address);
    entry.attempts = std::max(entry.attempts, attempt);
    entry.lock_time = app.now() + kLoginLockSeconds;
    app.failed_attempts.put(address, entry);
    ctx.flash("error", lock_message(t, entry.lock_time - app.now()));
  } else {
    const long long remaining = kMaxFailedLogins - attempt;
    const char* key = remaining == 1 ? "login_failed_invalid_credentials_one" : "login_failed_invalid_credentials";
    ctx.flash("error", format_text(t.at(key).get<std::string>(), {{"remaining_attempts", remaining}}));
  }
  return HttpResponse::redirect("/");
}

HttpResponse handle_logout(WebApp&, RequestContext& ctx) {
  ctx.session.log_out();
  return HttpResponse::redirect("/");
}

HttpResponse handle_icon(WebApp& app, RequestContext&) {
  HttpResponse r = serve_file_below(app.state.paths.resource_dir / "static" / "images", "icon.ico");
  if (r.status == 200) r.content_type = "image/vnd.microsoft.icon";
  return r;
}

HttpResponse handle_static(WebApp& app, RequestContext& ctx) {
  return serve_file_below(app.state.paths.resource_dir / "static", ctx.request.route_param);
}

}  // namespace cs::web
