#include "support/web_fixture.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace cs::test {

namespace fs = std::filesystem;

WebFixture::WebFixture(web::WebOptions options) : options_(std::move(options)) {
  fs::create_directories(dir.path() / "data");
  fs::create_directories(dir.path() / "res" / "fonts");
  fs::copy(fs::path(build_paths::source_dir) / "resources" / "static", dir.path() / "res" / "static",
           fs::copy_options::recursive);
  state = std::make_unique<WebParts>(dir.path() / "data", dir.path() / "res", kInitialPassword);
  options_.bind_address = "127.0.0.1";
  options_.port = 0;
  options_.clock = clock;
  restart();
}

WebFixture::~WebFixture() { server.reset(); }

void WebFixture::restart() {
  server.reset();
  server = std::make_unique<web::WebServer>(state->web(), counters, options_);
  server->start();
}

std::string WebFixture::base() const {
  return (options_.tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(server->port());
}

HttpClient WebFixture::client(const std::string& source_ip) const {
  HttpClient c(base(), source_ip);
  if (options_.tls) {
    const fs::path ca = dir.path() / "trusted.pem";
    if (!fs::exists(ca)) write_text(ca, options_.tls->certificate_pem);
    c.trust_only(ca.string());
  }
  return c;
}

HttpClient WebFixture::logged_in(const std::string& password) const {
  HttpClient c = client();
  HttpResult r = c.post_form("/", {{"username", "admin"}, {"password", password}});
  if (r.status != 302 || r.header("location") != "/config") throw std::runtime_error("login failed");
  return c;
}

Json page_data(const HttpResult& page) {
  std::size_t start = page.body.find("<script id=\"page-data\" type=\"application/json\">");
  if (start == std::string::npos) return Json();
  start = page.body.find('>', start) + 1;
  return Json::parse(page.body.substr(start, page.body.find("</script>", start) - start));
}

std::string flashed(HttpClient& c, const HttpResult& redirect) {
  EXPECT_EQ(redirect.status, 302);
  HttpResult page = c.follow(redirect);
  std::size_t at = page.body.find("class=\"flash ");
  if (at == std::string::npos) return "";
  std::size_t start = page.body.find('>', at) + 1;
  return page.body.substr(start, page.body.find("</p>", start) - start);
}

}  // namespace cs::test
