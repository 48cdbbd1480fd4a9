// Throughput of the web administration on loopback: a static file and the
// rendered login page, from one and from several keep-alive clients.
#include "foundation/service_counters.h"
#include "support/bench_site.h"
#include "support/timed_gets.h"
#include "web/server.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The parts live before the server and go after it.
struct Site : cs::bench::BenchSiteParts {
  Site() {
    write(root / "res/static/css/admin.css", std::string(4096, '*'));
    write(root / "res/static/web/login.html",
          "<!doctype html><html><head><title>{{translations.login}}</title></head><body>"
          "{{#flashes}}<p class=\"flash flash-{{category}}\">{{message}}</p>{{/flashes}}"
          "<form method=\"post\" action=\"/\"><label>{{translations.username}}</label><input name=\"username\" "
          "placeholder=\"{{translations.username_placeholder}}\"><label>{{translations.password}}</label>"
          "<input name=\"password\" type=\"password\"><button>{{translations.login}}</button></form></body></html>");
    cs::web::WebOptions options;
    options.bind_address = "127.0.0.1";
    options.port = 0;
    options.listener.max_connections = 256;
    server = std::make_unique<cs::web::WebServer>(web_state(), counters, options);
    server->start();
    base = "http://127.0.0.1:" + std::to_string(server->port());
  }
  ~Site() { server.reset(); }
  cs::ServiceCounters counters;
  std::unique_ptr<cs::web::WebServer> server;
  std::string base;
};

Site& site() {
  static Site s;
  return s;
}

void fetch_loop(benchmark::State& state, const std::string& path) {
  const std::size_t bytes = cs::bench::timed_gets(state, site().base + path);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_StaticFile(benchmark::State& state) { fetch_loop(state, "/static/css/admin.css"); }
void BM_LoginPage(benchmark::State& state) { fetch_loop(state, "/"); }

}  // namespace

BENCHMARK(BM_StaticFile)->UseRealTime();
BENCHMARK(BM_StaticFile)->Threads(8)->UseRealTime();
BENCHMARK(BM_LoginPage)->UseRealTime();
BENCHMARK(BM_LoginPage)->Threads(8)->UseRealTime();

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  site();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
