// Login, lock-out, idle log-out, sessions and the refusals of the frame, over
// real HTTP against the running server.
#include "support/raw_connection.h"
#include "support/scripted_http_server.h"
#include "support/web_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace cs::test {
namespace {

const std::map<std::string, std::string> kWrong = {{"username", "admin"}, {"password", "wrong"}};
const std::map<std::string, std::string> kRight = {{"username", "admin"}, {"password", kInitialPassword}};

TEST(Login, CountsDownLocksAndOnlySuccessClears) {
  WebFixture web;
  HttpClient c = web.client();
  for (int remaining : {4, 3, 2, 1}) {
    EXPECT_EQ(flashed(c, c.post_form("/", kWrong)), "用户名或密码错误，剩余尝试次数：" + std::to_string(remaining));
  }
  EXPECT_EQ(flashed(c, c.post_form("/", kWrong)), "登录失败次数过多，请等待9分59秒后再试");

  // Locked: even the right password is refused, and the count does not move.
  HttpResult locked = c.post_form("/", kRight);
  EXPECT_EQ(locked.header("location"), "/");
  EXPECT_EQ(flashed(c, locked), "登录失败次数过多，请等待9分59秒后再试");
  EXPECT_EQ(c.get("/config").status, 302);

  // Another address is not affected.
  HttpClient other = web.client("127.0.0.2");
  EXPECT_EQ(flashed(other, other.post_form("/", kWrong)), "用户名或密码错误，剩余尝试次数：4");
  EXPECT_EQ(other.post_form("/", kRight).header("location"), "/config");

  // After the lock one more failure locks again at once; the right password clears the count.
  web.clock.advance(600);
  EXPECT_EQ(flashed(c, c.post_form("/", kWrong)), "登录失败次数过多，请等待9分59秒后再试");
  web.clock.advance(600);
  EXPECT_EQ(c.post_form("/", kRight).header("location"), "/config");
  EXPECT_EQ(c.get("/config").status, 200);
  EXPECT_EQ(flashed(c, c.post_form("/", kWrong)), "用户名或密码错误，剩余尝试次数：4");
}

TEST(Login, ParallelWrongPasswordsAreCheckedAtMostFiveTimes) {
  web::WebOptions options;
  options.listener.per_address_connections = 64;
  WebFixture web(options);
  std::vector<std::thread> threads;
  std::atomic<int> redirected{0};
  for (int i = 0; i < 40; ++i) {
    threads.emplace_back([&, i] {
      HttpClient c = web.client();
      if (c.post_form("/", {{"username", "admin"}, {"password", "guess " + std::to_string(i)}}).status == 302) {
        ++redirected;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(redirected.load(), 40);
  EXPECT_LE(web.server->app().password_checks(), 5u);
  // The address is locked now: the right password is not even checked.
  const auto checks = web.server->app().password_checks();
  HttpClient c = web.client();
  EXPECT_EQ(c.post_form("/", kRight).header("location"), "/");
  EXPECT_EQ(web.server->app().password_checks(), checks);
}

TEST(Login, UnreadableConfigurationCountsAsAFailedAttempt) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> spoil;
  };
  const Case cases[] = {
      {"a directory in its place", [](const std::filesystem::path& f) { std::filesystem::create_directory(f); }},
  };  // a file that is merely too large is damaged: kept aside and repaired (damaged_files_test)
  for (const Case& k : cases) {
    WebFixture web;
    web.state->config.get_config();  // written on first use
    const std::filesystem::path file = web.state->paths.config_file;
    const std::string good = read_text(file);
    std::filesystem::remove(file);
    k.spoil(file);
    HttpClient c = web.client();
    HttpResult r = c.post_form("/", kRight);
    EXPECT_EQ(r.status, 302) << k.what;
    EXPECT_EQ(r.header("location"), "/") << k.what;
    std::filesystem::remove_all(file);
    write_text(file, good);
    EXPECT_EQ(flashed(c, r), "用户名或密码错误，剩余尝试次数：4") << k.what;
    EXPECT_EQ(flashed(c, c.post_form("/", kWrong)), "用户名或密码错误，剩余尝试次数：3") << k.what;
  }
}

TEST(Login, AnonymousSessionsNeverPushOutALogin) {
  web::WebOptions options;
  options.sessions.anonymous = 16;
  options.sessions.logged_in = 3;
  WebFixture web(options);
  HttpClient owner = web.logged_in();
  // Failed logins from elsewhere each leave a session with a flashed message.
  for (int i = 0; i < 100; ++i) {
    HttpClient stranger = web.client("127.0.0.8");
    stranger.post_form("/", kWrong);
    ASSERT_FALSE(stranger.cookie().empty());
  }
  EXPECT_EQ(owner.get("/config").status, 200);
  // Logins have a budget of their own: the least recently used one gives way.
  HttpClient second = web.logged_in();
  HttpClient third = web.logged_in();
  EXPECT_EQ(owner.get("/config").status, 200);
  HttpClient fourth = web.logged_in();
  EXPECT_EQ(second.get("/config").status, 302);
  for (HttpClient* c : {&owner, &third, &fourth}) EXPECT_EQ(c->get("/config").status, 200);
}

TEST(Login, MessagesFollowThePageLanguage) {
  WebFixture web;
  Json config = web.state->config.get_config();
  config["setup"]["language"] = 1;
  web.state->config.write_config(config);
  HttpClient c = web.client();
  EXPECT_EQ(flashed(c, c.post_form("/", kWrong)),
            "Incorrect username or password. You have 4 attempts remaining.");
  EXPECT_EQ(flashed(c, c.post_form("/", {{"password", kInitialPassword}})),
            "Incorrect username or password. You have 3 attempts remaining.");
}

TEST(Login, IdleSessionEndsAfter1800Seconds) {
  WebFixture web;
  HttpClient active = web.logged_in();
  HttpClient idle = web.logged_in();
  for (int i = 0; i < 4; ++i) {
    web.clock.advance(600);
    EXPECT_EQ(active.get("/static/css/admin.css").status, 200);
  }
  EXPECT_EQ(active.get("/config").status, 200);
  HttpResult r = idle.get("/config");
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.header("location"), "/");
}

TEST(Login, SessionsEndWithARestartAndWithLogout) {
  WebFixture web;
  HttpClient c = web.logged_in();
  ASSERT_EQ(c.get("/config").status, 200);
  std::string cookie = c.cookie();
  EXPECT_EQ(cookie.size(), 64u);
  HttpResult r = c.get("/");
  EXPECT_NE(r.header("set-cookie").find("HttpOnly"), std::string::npos);
  EXPECT_NE(r.header("set-cookie").find("SameSite=Lax"), std::string::npos);

  web.restart();
  c = web.client();
  c.set_cookie(cookie);
  EXPECT_EQ(c.get("/config").header("location"), "/");

  HttpClient d = web.logged_in();
  EXPECT_EQ(d.post_form("/logout", {}).header("location"), "/");
  EXPECT_EQ(d.get("/config").status, 302);

  // A login continues the session under a fresh id; the id known before stays logged out.
  HttpClient e = web.client("127.0.0.4");
  e.post_form("/", kWrong);
  std::string before_login = e.cookie();
  ASSERT_FALSE(before_login.empty());
  EXPECT_EQ(e.post_form("/", kRight).header("location"), "/config");
  EXPECT_NE(e.cookie(), before_login);
  EXPECT_EQ(e.get("/config").status, 200);
  HttpClient fixed = web.client();
  fixed.set_cookie(before_login);
  EXPECT_EQ(fixed.get("/config").status, 302);
}

// A slow page (the editor waiting on Home Assistant) still running when its
// browser logs out does not bring the session back when it answers.
TEST(Login, ALogoutStaysAfterASlowRequestEnds) {
  ScriptedHttpServer ha;
  ha.route("/api/states", answer(200, "[]", std::chrono::milliseconds(1500)));
  WebFixture web;
  {
    std::lock_guard lock(web.state->telemetry.mutex);
    web.state->telemetry.ha_url = ha.base_url();
    web.state->telemetry.ha_token = "token";
  }
  HttpClient c = web.logged_in();
  const std::string cookie = c.cookie();
  HttpResult slow;
  std::thread editor([&] {
    HttpClient same = web.client();
    same.set_cookie(cookie);
    slow = same.get("/custom_panel");
  });
  while (ha.request_count("/api/states") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(c.post_form("/logout", {}).header("location"), "/");
  editor.join();
  EXPECT_EQ(slow.status, 200);
  EXPECT_EQ(slow.header("set-cookie").find(cookie), std::string::npos) << slow.header("set-cookie");
  HttpClient replay = web.client();
  replay.set_cookie(cookie);
  EXPECT_EQ(replay.get("/config").status, 302);
  // A stored anonymous session (a flashed message) never turns into a login either.
  web::SessionStore store;
  web::Session flash_only;
  flash_only.flashes.push_back({"error", "x"});
  const std::string id = store.store("", flash_only, 0);
  web::Session login;
  login.logged_in = true;
  login.login_generation = store.login_generation();
  EXPECT_EQ(store.store(id, login, 1), "");
  EXPECT_FALSE(store.find(id)->logged_in);
  EXPECT_EQ(store.store(web::SessionStore::new_id(), login, 1), "");  // an id never stored
  EXPECT_FALSE(store.store("", login, 1).empty());                    // a login's fresh id
}

TEST(Login, LoginsEndTwelveHoursAfterTheyWereMadeHoweverActive) {
  WebFixture web;
  HttpClient c = web.logged_in();
  for (int i = 0; i < 24; ++i) {
    web.clock.advance(1790);  // within the idle time-out each time; 11 h 56 min in all
    ASSERT_EQ(c.get("/config").status, 200) << i;
  }
  web.clock.advance(300);
  HttpResult r = c.get("/config");
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.header("location"), "/");
  EXPECT_EQ(web.logged_in().get("/config").status, 200);  // a new login starts afresh
}

// A wrong user name costs a password check, as a wrong password does: the
// time of the answer tells nothing about which was wrong.
TEST(Login, AnUnknownUserNameIsCheckedLikeAWrongPassword) {
  WebFixture web;
  web.logged_in();
  const std::map<std::string, std::string> attempts[] = {
      {{"username", "root"}, {"password", kInitialPassword}},
      {{"username", "admin"}, {"password", "wrong"}},
      {{"password", kInitialPassword}},
      {{"username", "admin"}},
  };
  for (const auto& form : attempts) {
    HttpClient c = web.client("127.0.0.5");
    const auto before = web.server->app().password_checks();
    EXPECT_EQ(c.post_form("/", form).header("location"), "/");
    EXPECT_EQ(web.server->app().password_checks(), before + 1) << form.size();
  }
  // And as long: the slowest of a few unknown names is not far below the fastest wrong password.
  auto time_of = [&](const std::map<std::string, std::string>& form, const std::string& address) {
    HttpClient c = web.client(address);
    const auto start = std::chrono::steady_clock::now();
    c.post_form("/", form);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double unknown = 0;
  double wrong = 1e9;
  for (int i = 0; i < 3; ++i) {
    unknown = std::max(unknown, time_of({{"username", "nobody"}, {"password", "x"}}, "127.0.0.6"));
    wrong = std::min(wrong, time_of(kWrong, "127.0.0.7"));
  }
  EXPECT_GT(unknown, wrong / 3) << "unknown " << unknown << " s, wrong password " << wrong << " s";
}

TEST(Login, LogoutIsAPostFromThisSiteOnly) {
  WebFixture web;
  HttpClient c = web.logged_in();
  EXPECT_EQ(c.get("/logout").status, 405);
  EXPECT_EQ(c.post_form("/logout", {}, {"Origin: http://evil.example"}).status, 403);
  EXPECT_EQ(c.get("/config").status, 200);
  EXPECT_EQ(c.post_form("/logout", {}, {"Origin: " + web.base()}).header("location"), "/");
  EXPECT_EQ(c.get("/config").status, 302);
}

TEST(Login, RoutesWithoutLoginAnswerAsTheirRuleSays) {
  WebFixture web;
  HttpClient c = web.client();
  for (const char* path : {"/config", "/custom_panel", "/export_panel/abc"}) {
    HttpResult r = c.get(path);
    EXPECT_EQ(r.status, 302) << path;
    EXPECT_EQ(r.header("location"), "/") << path;
  }
  EXPECT_EQ(c.post_form("/change_password", {}).header("location"), "/");
  for (const char* path : {"/save_custom_panels", "/import_panel"}) {
    HttpResult r = c.post(path, "{}", "application/json");
    EXPECT_EQ(r.status, 403) << path;
    EXPECT_EQ(Json::parse(r.body), Json::parse(R"({"error": "未登录"})")) << path;
  }
}

TEST(Login, CrossOriginStateChangesAreRefused) {
  WebFixture web;
  HttpClient c = web.logged_in();
  std::string host = web.base().substr(7);
  struct Case {
    std::vector<std::string> headers;
    bool refused;
  };
  const Case cases[] = {
      {{"Origin: http://evil.example"}, true},
      {{"Origin: null"}, true},
      {{"Sec-Fetch-Site: cross-site"}, true},
      {{"Sec-Fetch-Site: same-site", "Origin: http://" + host}, true},
      {{"Origin: http://" + host}, false},
      {{"Sec-Fetch-Site: same-origin"}, false},
      {{}, false},
  };
  for (const Case& k : cases) {
    HttpResult r = c.post_form("/config", {{"theme", "1"}, {"offDisplay", "True"}}, k.headers);
    EXPECT_EQ(r.status, k.refused ? 403 : 302) << (k.headers.empty() ? "" : k.headers[0]);
  }
  // A cross-site login attempt is refused too and does not count as a failure.
  HttpClient other = web.client("127.0.0.3");
  EXPECT_EQ(other.post_form("/", kWrong, {"Origin: http://evil.example"}).status, 403);
  EXPECT_EQ(flashed(other, other.post_form("/", kWrong)), "用户名或密码错误，剩余尝试次数：4");
}

TEST(Login, StaticFilesStayInsideStatic) {
  WebFixture web;
  write_text(web.dir / "res" / "secret.txt", "secret");
  HttpClient c = web.client();
  HttpResult css = c.get("/static/css/admin.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.header("content-type"), "text/css; charset=utf-8");
  HttpResult icon = c.get("/icon.ico");
  EXPECT_EQ(icon.status, 200);
  EXPECT_EQ(icon.header("content-type"), "image/vnd.microsoft.icon");
  std::filesystem::create_symlink(web.dir / "res" / "secret.txt", web.dir / "res" / "static" / "link.txt");
  for (const char* path : {"/static/../secret.txt", "/static/%2e%2e/secret.txt", "/static/css/../../secret.txt",
                           "/static/css/..%2f..%2fsecret.txt", "/static//etc/passwd", "/static/link.txt",
                           "/static/css", "/static/nothing.css"}) {
    HttpResult r = c.get(path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body.find("secret"), std::string::npos) << path;
  }
}

TEST(Login, HeadIsAnsweredAsGetWithoutTheBody) {
  WebFixture web;
  HttpClient c = web.client();
  const std::string css = c.get("/static/css/admin.css").body;
  ASSERT_FALSE(css.empty());
  struct Case {
    const char* path;
    int status;
  };
  for (const Case& k : {Case{"/static/css/admin.css", 200}, Case{"/", 200}, Case{"/config", 302},
                        Case{"/nowhere", 404}}) {
    RawConnection raw(web.server->port());
    raw.send(std::string("HEAD ") + k.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const RawResponse r = raw.read_head_only_response(std::chrono::seconds(10));
    EXPECT_EQ(r.status, k.status) << k.path;
    EXPECT_EQ(r.body, "") << k.path;
    if (k.status == 200 && std::string(k.path) == "/static/css/admin.css") {
      EXPECT_NE(r.head.find("Content-Length: " + std::to_string(css.size()) + "\r\n"), std::string::npos) << r.head;
    }
  }
  RawConnection raw(web.server->port());
  raw.send("HEAD /custom_panel HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(raw.read_head_only_response(std::chrono::seconds(10)).status, 302) << "GET routes take HEAD";
  RawConnection post_only(web.server->port());
  post_only.send("HEAD /save_custom_panels HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const RawResponse refused = post_only.read_head_only_response(std::chrono::seconds(10));
  EXPECT_EQ(refused.status, 405);
  EXPECT_NE(refused.head.find("Allow: POST"), std::string::npos) << refused.head;
}

TEST(Login, LimitsAndBadRequestsLeaveTheServerServing) {
  web::WebOptions options;
  options.form_body_limit = 1024;
  options.upload_body_limit = 4096;
  WebFixture web(options);
  HttpClient c = web.logged_in();
  EXPECT_EQ(c.post_form("/config", {{"switchTime", std::string(2000, '7')}}).status, 413);
  EXPECT_EQ(c.post("/save_custom_panels", std::string(5000, ' '), "application/json").status, 413);
  EXPECT_EQ(c.get("/nowhere").status, 404);
  EXPECT_EQ(c.get("/logout").status, 405);
  HttpResult huge_header = c.get("/", {"X-Filler: " + std::string(64 * 1024, 'a')});
  EXPECT_GE(huge_header.status, 400);
  EXPECT_EQ(c.get("/config").status, 200);
}

}  // namespace
}  // namespace cs::test
