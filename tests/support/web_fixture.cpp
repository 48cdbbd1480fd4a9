#include "support/web_fixture.h"
#include "support/build_paths.h"

#include <stdexcept>

namespace cs::test {

namespace fs = std::filesystem;

WebFixture::WebFixture(web::WebOptions options) : options_(std::move(options)) {
  fs::create_directories(dir.path() / "data");
  fs::create_directories(dir.path() / "res" / "fonts");
  fs::copy(fs::path(build_paths::source_dir) / "resources" / "static", dir.path() / "res" / "static",
           fs::copy_options::recursive);
  state = std::make_unique<service::AppState>(config::make_paths(dir.path() / "data", dir.path() / "res"), kInitialPassword);
  options_.bind_address = "127.0.0.1";
  options_.port = 0;
  options_.clock = clock;
  restart();
}

WebFixture::~WebFixture() { server.reset(); }

void WebFixture::restart() {
  server.reset();
  server = std::make_unique<web::WebServer>(*state, options_);
  server->start();
}

std::string WebFixture::base() const { return "http://127.0.0.1:" + std::to_string(server->port()); }

HttpClient WebFixture::logged_in(const std::string& password) const {
  HttpClient c = client();
  HttpResult r = c.post_form("/", {{"username", "admin"}, {"password", password}});
  if (r.status != 302 || r.header("location") != "/config") throw std::runtime_error("login failed");
  return c;
}

}  // namespace cs::test
