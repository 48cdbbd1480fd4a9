// The service binary's /metrics as Prometheus's own tools see it: promtool
// checks a real scrape, and a real Prometheus server scrapes the service.
#include "platform/child_process.h"
#include "support/emulator_process.h"
#include "support/free_port.h"
#include "support/http_client.h"
#include "support/service_process.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace cs::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kServiceBase = "http://127.0.0.1:5123";

bool on_path(const std::string& program) {
  return platform::run_program({"sh", "-c", "command -v \"$0\" >/dev/null", program}).exited_ok();
}

// Polls until check() holds or the time is up; true when it held.
bool wait_until(const std::function<bool()>& check, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    if (check()) return true;
    std::this_thread::sleep_for(200ms);
  }
  return check();
}

bool answers(const std::string& base, const std::string& path) {
  try {
    HttpClient(base).get(path);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// The service with metrics on behind a token of its own, against the emulator, once its
// collector has published a cycle and a frame has gone out. The service
// always serves on port 5123, which another test's service may hold for a
// while: it starts once the port is free, and again when another service took
// the port first (only this one knows the token).
class RunningService {
 public:
  RunningService() {
    Json config = config_with_panels(Json::array({Json{{"id", "p"}, {"name", "p"}, {"type", 5}, {"checked", true},
                                                       {"img", ""}, {"sensor", Json::array()}}}));
    config["setup"]["metrics"] = {{"enabled", true}, {"token", token}};
    tree.write_shipped_config(config);
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!wait_until([] { return !answers(kServiceBase, "/icon.ico"); }, 120s)) {
        throw std::runtime_error("port 5123 stays busy");
      }
      service = std::make_unique<ServiceProcess>(tree, emu.device_path());
      const bool served = wait_until(
          [this] {
            const HttpResult r = scrape();
            return r.status == 200 && r.body.find("\ncasescreen_cpu_usage_percent ") != std::string::npos;
          },
          30s);
      if (served) {
        emu.wait_for_frames(1);
        return;
      }
      if (service->output().find("Web服务器启动失败") == std::string::npos) {
        throw std::runtime_error("no CPU value on /metrics; the service said:\n" + service->output());
      }
      service.reset();
    }
    throw std::runtime_error("other services kept taking port 5123");
  }

  HttpResult scrape() const {
    try {
      return HttpClient(kServiceBase).get("/metrics", {"Authorization: Bearer " + token});
    } catch (const std::runtime_error&) {
      return HttpResult{};
    }
  }

  EmulatorProcess emu;
  ServiceTree tree;
  const std::string token = "scrape-" + tree.root.path().filename().string();
  std::unique_ptr<ServiceProcess> service;
};

TEST(MetricsScrape, PromtoolAcceptsARealScrape) {
  if (!on_path("promtool")) GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
  RunningService svc;
  HttpResult r;
  auto value_of = [&](const std::string& sample) {
    const std::size_t at = r.body.find("\n" + sample + " ");
    return at == std::string::npos ? -1.0 : std::stod(r.body.substr(at + sample.size() + 2));
  };
  // The display loop, the link and the collector count into the page (the
  // frame the emulator has seen is counted once its send returns).
  EXPECT_TRUE(wait_until(
      [&] {
        r = svc.scrape();
        return value_of("casescreen_frames_sent_total") > 0 && value_of("casescreen_tick_duration_seconds_count") > 0;
      },
      10s));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(value_of("casescreen_screen_connected"), 1.0);
  EXPECT_GT(value_of("casescreen_frames_sent_total"), 0.0);
  EXPECT_GE(value_of("casescreen_frame_bytes_sent_total"), 906264.0) << "at least one whole frame";
  EXPECT_GT(value_of("casescreen_tick_duration_seconds_count"), 0.0);
  EXPECT_GT(value_of("casescreen_collector_cycle_duration_seconds_count"), 0.0);
  TempDir dir;
  write_text(dir / "scrape.txt", r.body);
  const platform::ProgramResult check =
      platform::run_program({"sh", "-c", "exec promtool check metrics < \"$0\"", (dir / "scrape.txt").string()});
  EXPECT_TRUE(check.exited_ok()) << check.out << "\n" << r.body;
  // Without the token the same page is refused.
  EXPECT_EQ(HttpClient(kServiceBase).get("/metrics").status, 401);
  EXPECT_EQ(HttpClient(kServiceBase).get("/metrics", {"Authorization: Bearer wrong"}).status, 401);
}

// The value of an instant query's first series, or empty when there is none.
std::string query_value(const std::string& base, const std::string& query) {
  try {
    const HttpResult r = HttpClient(base).get("/api/v1/query?query=" + query);
    if (r.status != 200) return "";
    const Json result = Json::parse(r.body).at("data").at("result");
    return result.empty() ? "" : result.at(0).at("value").at(1).get<std::string>();
  } catch (const std::exception&) {
    return "";
  }
}

// What Prometheus says of its scrape target (its health and last error).
std::string target_state(const std::string& base) {
  try {
    return HttpClient(base).get("/api/v1/targets").body;
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(MetricsScrape, PrometheusScrapesTheService) {
  if (!on_path("prometheus")) GTEST_SKIP() << "prometheus is not installed (Debian package prometheus)";
  RunningService svc;
  TempDir dir;
  write_text(dir / "prometheus.yml", std::string(R"(global:
  scrape_interval: 2s
  scrape_timeout: 2s
scrape_configs:
  - job_name: casescreen
    authorization:
      type: Bearer
      credentials: )") + svc.token + R"(
    static_configs:
      - targets: ['127.0.0.1:5123']
)");
  const int port = free_loopback_port();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  platform::ChildOptions options;
  options.err = platform::ChildStream::Null;
  std::unique_ptr<platform::RunningChild> prometheus = platform::RunningChild::start(
      {"prometheus", "--config.file=" + (dir / "prometheus.yml").string(),
       "--storage.tsdb.path=" + (dir / "data").string(), "--web.listen-address=127.0.0.1:" + std::to_string(port)},
      options);

  std::string up, cpu;
  EXPECT_TRUE(wait_until([&] { return (up = query_value(base, "up%7Bjob%3D%22casescreen%22%7D")) == "1"; }, 90s))
      << "up is '" << up << "'; the scrape target: " << target_state(base);
  EXPECT_TRUE(wait_until([&] { return !(cpu = query_value(base, "casescreen_cpu_usage_percent")).empty(); }, 30s));
  if (!cpu.empty()) {
    const double load = std::stod(cpu);
    EXPECT_GE(load, 0.0);
    EXPECT_LE(load, 100.0);
  }
  prometheus->stop();
}

}  // namespace
}  // namespace cs::test
