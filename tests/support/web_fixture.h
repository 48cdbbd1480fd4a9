#pragma once
// A running web server on a free loopback port over a fresh data directory and
// a copy of the resource tree, with a clock the test moves.
#include "service/app_state.h"
#include "support/http_client.h"
#include "support/temp_dir.h"
#include "web/server.h"

#include <atomic>
#include <memory>
#include <string>

namespace cs::test {

// Wall clock of the tests: starts at a fixed time and moves one microsecond per
// reading (so that two readings differ, as on a real clock) plus what advance() adds.
class FakeClock {
 public:
  explicit FakeClock(double start = 1738544707.0) : now_(std::make_shared<std::atomic<double>>(start)) {}
  double operator()() const { return now_->fetch_add(1e-6); }
  void advance(double seconds) const { now_->fetch_add(seconds); }

 private:
  std::shared_ptr<std::atomic<double>> now_;
};

inline constexpr const char* kInitialPassword = "246810";

class WebFixture {
 public:
  explicit WebFixture(web::WebOptions options = {});
  ~WebFixture();

  // A new server over the same directories (sessions and lock-outs are lost).
  void restart();
  std::string base() const;
  // Over HTTPS when the options carry a TLS identity: the client then trusts
  // that certificate only.
  HttpClient client(const std::string& source_ip = "") const;
  // A client that has logged in with the given password.
  HttpClient logged_in(const std::string& password = kInitialPassword) const;

  TempDir dir;
  FakeClock clock;
  std::unique_ptr<service::AppState> state;
  ServiceCounters counters;
  std::unique_ptr<web::WebServer> server;

 private:
  web::WebOptions options_;
};

// The JSON a page carries in its <script id="page-data"> block (null when it has none).
Json page_data(const HttpResult& page);
// The flashed message the page a redirect leads to shows ("" when none).
std::string flashed(HttpClient& c, const HttpResult& redirect);

}  // namespace cs::test
