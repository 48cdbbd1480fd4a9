// The editor's catalogue, fonts, pictures and page.
#include "playback/resolve.h"
#include "support/picture_files.h"
#include "sources/catalogue.h"
#include "support/web_fixture.h"
#include "support/windows_machine.h"
#include "web/editor_catalogue.h"
#include "web/editor_page.h"
#include "web/http_listener.h"
#include "web/page_template.h"
#include "web/translations.h"
#include "web/panel_preview.h"
#include "support/calendar_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace cs::test {
namespace {

namespace fs = std::filesystem;

const Json* find_label(const Json& options, const std::string& label) {
  for (const Json& o : options) {
    if (o["label"] == label) return &o;
  }
  return nullptr;
}

std::tm at(int y, int mo, int d, int h, int mi, int s) { return test::calendar_time(y, mo, d, h, mi, s); }

void publish(telemetry::TelemetryStore& telemetry, JsonSnapshot telemetry::TelemetryTables::*table, Json value) {
  std::lock_guard lock(telemetry.mutex);
  telemetry.tables.*table = std::make_shared<const Json>(std::move(value));
}

TEST(Catalogue, DateAndStorageOptions) {
  Json dates = sources::date_options(at(2025, 2, 3, 9, 5, 7));
  ASSERT_EQ(dates.size(), 20u);
  struct Case {
    const char* label;
    Json value;
  };
  const Case cases[] = {{"DATE_year", 2025},           {"DATE_month", "02"},
                        {"DATE_m_d_h_m_1", "02月03日  09:05"}, {"DATE_m_d_h_m_2", "02/03  09:05"},
                        {"DATE_y_m_d_1", "2025年02月03日"},  {"DATE_y_m_d_4", "2025 02 03"},
                        {"DATE_h_m_s_2", "09时05分07秒"},   {"DATE_h_m_2", "09 : 05"}};
  for (const Case& k : cases) {
    const Json* o = find_label(dates, k.label);
    ASSERT_NE(o, nullptr) << k.label;
    EXPECT_EQ((*o)["value"], k.value) << k.label;
    EXPECT_EQ((*o)["type"], 1);
  }
  Json storage = sources::storage_options();
  ASSERT_EQ(storage.size(), 22u);
  EXPECT_EQ(storage[0], Json::parse(R"({"label_name": "SSD1 temp", "label": "storage_ssd[0]['temperature']",
                                        "value": "40.1", "label_name2": "", "type": 2})"));
  EXPECT_EQ(storage[21]["label_name"], "HDD6 used");
  EXPECT_EQ(storage[21]["label"], "storage_hdd[5]['used']");
  EXPECT_EQ(storage[21]["value"], "50.6");
}

TEST(Catalogue, TreesSnapshotAndSensorChips) {
  Json tree = Json::parse(R"({"Cpu": {"d": {"Load": {"CPU Total": 12.5, "skip": [1]}}}, "Other": {"x": {"y": 1}}})");
  Json hw = sources::format_system_options(tree);
  ASSERT_EQ(hw.size(), 1u);
  EXPECT_EQ(hw[0]["label"], "d__Load__CPU Total");
  EXPECT_EQ(hw[0]["label_name2"], "Cpu");
  EXPECT_EQ(hw[0]["label_name"], "CPU");
  EXPECT_EQ(hw[0]["type"], 3);

  Json snap = sources::format_temperature_data(Json::parse(
      R"({"cpu": [{"label": "a", "current": 1}, {"label": "b", "current": 2}, {"label": "c", "current": 3},
                  {"label": "  ", "current": 44}]})"));
  ASSERT_EQ(snap.size(), 4u);
  EXPECT_EQ(snap[3]["label"], "3");
  EXPECT_EQ(snap[3]["value"], 44);
  EXPECT_EQ(snap[3]["label_name2"], "cpu");
  EXPECT_EQ(snap[3]["type"], 7);

  Json chips = sources::format_sensors_data(Json::parse(R"({"k": {"f": 41.5}})"));
  EXPECT_EQ(chips, Json::parse(R"([{"label_name": "lm-sensors", "label": "k__f", "value": 41.5, "label_name2": "", "type": 8}])"));
}

TEST(Catalogue, EmptyTablesStillGiveTheFixedOptions) {
  telemetry::TelemetryStore telemetry;
  const platform::HostSystem linux_host = platform::HostSystem::linux_host;
  testing::internal::CaptureStdout();
  Json options = web::build_catalogue(telemetry, linux_host, at(2025, 2, 3, 9, 5, 7), {});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(options.size(), 20u + 22u + 1u);
  EXPECT_NE(find_label(options, "get_api"), nullptr);
  EXPECT_NE(out.find("插入信息错误："), std::string::npos);

  publish(telemetry, &telemetry::TelemetryTables::system_info_linux,
          Json::parse(R"({"cpu_percent": 5.5, "cpu_temperature": 40, "gpu_core": 1, "gpu_temperature": 2,
                          "motherboard_temperature": 3, "net_ip_address": "10.0.0.2"})"));
  publish(telemetry, &telemetry::TelemetryTables::sensors_data, Json::object());
  options = web::build_catalogue(telemetry, linux_host, at(2025, 2, 3, 9, 5, 7), {});
  EXPECT_EQ(options.size(), 20u + 22u + 1u + 6u);
  EXPECT_EQ((*find_label(options, "cpu_percent"))["value"], "5.5");
  for (const Json& o : options) EXPECT_NE(o["type"], 8);
}

// A Windows machine's catalogue: its eight flat keys, its hardware tree and
// AIDA64's block; no sensor chips even when that table has something.
struct WindowsCatalogue : testing::Test {
  telemetry::TelemetryStore telemetry;
  telemetry::RemoteSourceRegistry remote;
  const std::string aida64 = aida64_block(
      aida64_element("sys", "SCPUCLK", "CPU Clock", "3400") + aida64_element("temp", "TCPU", "CPU", "40") +
      aida64_element("temp", "TGPU", "GPU", "") + aida64_element("temp", "TCPU", "CPU", "47"));

  WindowsCatalogue() {
    telemetry::TelemetryTables t = windows_tables(intel_desktop_nodes(), 7.5, ethernet_link(), aida64);
    t.system_info = std::make_shared<const Json>(
        Json::parse(R"({"cpu": [{"label": "total_usage", "current": 7.5, "high": null, "critical": null}]})"));
    t.sensors_data = std::make_shared<const Json>(Json::parse(R"({"k": {"f": 41.5}})"));
    std::lock_guard lock(telemetry.mutex);
    telemetry.tables = t;
  }

  Json catalogue(const platform::SharedMemoryBytes& block) {
    testing::internal::CaptureStdout();
    Json options = web::build_catalogue(telemetry, platform::HostSystem::windows_host, at(2025, 2, 3, 9, 5, 7), {}, block);
    printed = testing::internal::GetCapturedStdout();
    return options;
  }

  static Json of_type(const Json& options, int type) {
    Json out = Json::array();
    for (const Json& o : options)
      if (o["type"] == type) out.push_back(o);
    return out;
  }

  std::string printed;
};

TEST_F(WindowsCatalogue, FlatKeysHardwareTreeAndAida64) {
  const Json options = catalogue({platform::SharedMemoryState::Read, aida64, ""});
  EXPECT_EQ(printed, "");

  Json flat = Json::array();
  for (const Json& o : of_type(options, 1))
    if (o["label"].get<std::string>().rfind("DATE_", 0) != 0) flat.push_back(o);
  EXPECT_EQ(flat, Json::parse(R"([
    {"label_name": "cpu_percent", "label": "cpu_percent", "value": "7.5", "label_name2": "", "type": 1},
    {"label_name": "cpu_temperature", "label": "cpu_temperature", "value": "52.0", "label_name2": "", "type": 1},
    {"label_name": "cpu_power", "label": "cpu_power", "value": "35.25", "label_name2": "", "type": 1},
    {"label_name": "gpu_core", "label": "gpu_core", "value": "0", "label_name2": "", "type": 1},
    {"label_name": "gpu_temperature", "label": "gpu_temperature", "value": "48.5", "label_name2": "", "type": 1},
    {"label_name": "gpu_power", "label": "gpu_power", "value": "3.5", "label_name2": "", "type": 1},
    {"label_name": "motherboard_temperature", "label": "motherboard_temperature", "value": "99.0", "label_name2": "", "type": 1},
    {"label_name": "net_ip_address", "label": "net_ip_address", "value": "192.168.1.20", "label_name2": "", "type": 1}])"));

  // The listed groups in their order (no GpuIntel, no SuperIO of its own: its
  // sensors are in the board's entry); "Type" and the capacity summary included.
  const Json hardware = of_type(options, 3);
  std::vector<std::string> groups;
  for (const Json& o : hardware)
    if (groups.empty() || groups.back() != o["label_name2"]) groups.push_back(o["label_name2"].get<std::string>());
  EXPECT_EQ(groups, (std::vector<std::string>{"Cpu", "Memory", "Storage", "Motherboard", "Network"}));
  struct Want {
    const char* label;
    const char* label_name;
    const char* label_name2;
    Json value;
  } wants[] = {
      {"Intel Core i5-12400__Temperature__CPU Package", "CPU", "Cpu", 52.0},
      {"Generic Memory__Temperature__Average Temperature", "内存", "Memory", 44.0},
      {"Samsung SSD 980 PRO 1TB__Type", "存储", "Storage", "ssd"},
      {"All__Total Capacity", "存储", "Storage", "3.2 TB"},
      {"PRIME B660M__Temperature__Temperature #2", "主板", "Motherboard", 36.0},
      {"以太网__Throughput__Download Speed", "网络", "Network", 34000.0},
  };
  for (const Want& w : wants) {
    const Json* o = find_label(hardware, w.label);
    ASSERT_NE(o, nullptr) << w.label;
    EXPECT_EQ((*o)["label_name"], w.label_name) << w.label;
    EXPECT_EQ((*o)["label_name2"], w.label_name2) << w.label;
    EXPECT_EQ((*o)["value"], w.value) << w.label;
  }

  // Every element of the block, in order, empty values and repeated ids kept.
  EXPECT_EQ(of_type(options, 4), Json::parse(R"([
    {"label_name": "AIDA64", "label": "CPU Clock", "value": "3400", "label_name2": "SCPUCLK", "type": 4},
    {"label_name": "AIDA64", "label": "CPU", "value": "40", "label_name2": "TCPU", "type": 4},
    {"label_name": "AIDA64", "label": "GPU", "value": "", "label_name2": "TGPU", "type": 4},
    {"label_name": "AIDA64", "label": "CPU", "value": "47", "label_name2": "TCPU", "type": 4}])"));
  EXPECT_EQ(of_type(options, 7).size(), 1u);
  EXPECT_TRUE(of_type(options, 8).empty());
}

// An element made from an option shows, on the screen, the value the editor
// offered: the stored label_name2 and label become the address resolution reads.
TEST_F(WindowsCatalogue, PickedOptionsResolveToTheirValues) {
  const Json options = catalogue({platform::SharedMemoryState::Read, aida64, ""});
  const telemetry::TelemetryTables tables = telemetry.snapshot_tables();
  playback::ResolveCaches caches;
  int checked = 0;
  for (const Json& o : options) {
    const int type = o["type"].get<int>();
    const std::string label = o["label"].get<std::string>();
    if (type != 1 && type != 3 && type != 4) continue;
    if (type == 1 && label.rfind("DATE_", 0) == 0) continue;
    if (type == 4 && (o["value"] == "" || o["value"] == "40")) continue;  // left out of / replaced in the table
    Json element = Json::array({{{"type", type}, {"label", label}, {"label_name2", o["label_name2"]}}});
    element = web::elements_as_shown(element)[0];
    const Value v =
        playback::get_element_value(element, {}, true, {platform::HostSystem::windows_host, remote}, tables, caches);
    EXPECT_EQ(v, o["value"]) << element.dump();
    ++checked;
  }
  EXPECT_GT(checked, 30);
}

TEST_F(WindowsCatalogue, MissingTablesAndUnreadableBlock) {
  EXPECT_TRUE(of_type(catalogue({}), 4).empty());  // AIDA64 not running
  EXPECT_EQ(printed, "");

  Json options = catalogue({platform::SharedMemoryState::Failed, "", "access denied"});
  EXPECT_EQ(printed, "读取失败: access denied\n");
  EXPECT_FALSE(of_type(options, 3).empty());

  options = catalogue({platform::SharedMemoryState::Read, aida64_block("<a><id>X</id>"), ""});
  EXPECT_EQ(printed, "XML解析错误，数据格式异常\n");
  EXPECT_TRUE(of_type(options, 4).empty());

  // Before the collector's first pass: no flat keys, and no hardware options.
  {
    std::lock_guard lock(telemetry.mutex);
    telemetry.tables = {};
  }
  options = catalogue({});
  EXPECT_EQ(printed, "插入信息错误：system_info_win is not collected yet\n");
  EXPECT_EQ(options.size(), 20u + 22u + 1u);
}

// A stand-in Home Assistant on loopback, served by the project's own listener.
struct FakeHomeAssistant {
  explicit FakeHomeAssistant(std::function<web::HttpResponse(web::HttpRequest&)> handler)
      : listener([](web::HttpRequest&) { return web::Admission{std::nullopt, 1024}; },
                 [this, handler](web::HttpRequest& r) {
                   ++requests;
                   std::lock_guard lock(mutex);
                   authorization_ = r.header("authorization");
                   return handler(r);
                 },
                 web::ListenerLimits{}, log) {
    listener.start("127.0.0.1", 0);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(listener.port()); }
  std::string authorization() {
    std::lock_guard lock(mutex);
    return authorization_;
  }
  std::atomic<int> requests{0};
  std::mutex mutex;
  std::string authorization_;
  const platform::ErrorLog log;
  web::HttpListener listener;
};

TEST(Catalogue, HomeAssistantSensors) {
  FakeHomeAssistant ha([](web::HttpRequest& r) {
    if (r.path != "/api/states") return web::HttpResponse::text(404, "no");
    return web::HttpResponse::json(200, R"([{"entity_id": "sensor.t", "state": "21.5", "attributes": {"friendly_name": "Hall"}},
                                       {"entity_id": "light.x", "state": "on"},
                                       {"entity_id": "sensor.n"}])");
  });
  Json options = sources::home_assistant_options(ha.url(), "tok", {});
  EXPECT_EQ(ha.authorization(), "Bearer tok");
  EXPECT_EQ(options, Json::parse(R"([{"label_name": "HA - Hall", "label": "sensor.t", "value": "21.5", "label_name2": "", "type": 5},
                                     {"label_name": "HA - ", "label": "sensor.n", "value": "0", "label_name2": "", "type": 5}])"));

  // The slow answer comes only once the client has given up and the gate opens
  // (or after 10 s, when it never gives up), so no case sits out a fixed sleep.
  std::mutex gate_mutex;
  std::condition_variable gate_cv;
  bool gate_open = false;
  struct Case {
    std::function<web::HttpResponse(web::HttpRequest&)> handler;
    std::string printed;
  };
  const Case cases[] = {
      {[](web::HttpRequest&) { return web::HttpResponse::json(401, R"({"message": "no"})"); }, ""},
      {[](web::HttpRequest&) { return web::HttpResponse::text(200, "not json"); }, "HTTP 未知错误："},
      {[](web::HttpRequest&) { return web::HttpResponse::json(200, R"([{"state": "1"}])"); }, "HTTP 未知错误："},
      {[&](web::HttpRequest&) {
         std::unique_lock lock(gate_mutex);
         gate_cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate_open; });
         return web::HttpResponse::json(200, "[]");
       },
       "HTTP 未知错误："},
  };
  for (const Case& k : cases) {
    FakeHomeAssistant server(k.handler);
    {
      std::lock_guard lock(gate_mutex);
      gate_open = false;
    }
    testing::internal::CaptureStdout();
    const telemetry::FetchLimits short_read{std::chrono::seconds(3), std::chrono::seconds(1)};
    Json none = sources::home_assistant_options(server.url(), "tok", short_read);
    std::string out = testing::internal::GetCapturedStdout();
    {
      std::lock_guard lock(gate_mutex);
      gate_open = true;
    }
    gate_cv.notify_all();
    EXPECT_TRUE(none.empty());
    if (k.printed.empty()) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_EQ(out.rfind(k.printed, 0), 0u) << out;
    }
  }
  int free_port = 0;
  {
    FakeHomeAssistant gone([](web::HttpRequest&) { return web::HttpResponse::text(200, ""); });
    free_port = gone.listener.port();
  }
  testing::internal::CaptureStdout();
  sources::home_assistant_options("http://127.0.0.1:" + std::to_string(free_port), "tok", {});
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("连接失败：", 0), 0u);
}

TEST(Catalogue, NoTokenMeansNoRequest) {
  FakeHomeAssistant ha([](web::HttpRequest&) { return web::HttpResponse::json(200, "[]"); });
  telemetry::TelemetryStore telemetry;
  telemetry.ha_url = ha.url();
  testing::internal::CaptureStdout();
  web::build_catalogue(telemetry, platform::HostSystem::linux_host, at(2025, 2, 3, 9, 5, 7), {});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ha.requests.load(), 0);
  telemetry.ha_token = "t";
  web::build_catalogue(telemetry, platform::HostSystem::linux_host, at(2025, 2, 3, 9, 5, 7), {});
  EXPECT_EQ(ha.requests.load(), 1);
}

TEST(EditorRoutes, FontsAndPicturesByPlainNameOnly) {
  WebFixture web;
  fs::path fonts = web.dir / "res" / "fonts";
  write_text(fonts / "Digital.TTF", "TTF");
  write_text(fonts / "round.otf", "OTF");
  write_text(fonts / "readme.txt", "no");
  auto names = web::get_available_fonts(fonts);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Digital", "round"}));
  EXPECT_TRUE(web::get_available_fonts(web.dir / "missing").empty());

  fs::create_directories(web.state->paths.picture_dir);
  const std::string png = small_png();
  write_text(web.state->paths.picture_dir / "a.png", png);
  write_text(web.state->paths.picture_dir / "page.png", "<html><script></script></html>");
  write_text(web.state->paths.data_dir / "secret.png", "secret");
  // Pictures and fonts are for the logged-in owner only.
  HttpClient stranger = web.client();
  for (const char* path : {"/img/a.png", "/fonts/Digital.TTF"}) {
    HttpResult r = stranger.get(path);
    EXPECT_EQ(r.status, 302) << path;
    EXPECT_EQ(r.header("location"), "/") << path;
  }
  HttpClient c = web.logged_in();
  HttpResult img = c.get("/img/a.png");
  EXPECT_EQ(img.body, png);
  EXPECT_EQ(img.header("content-type"), "image/png");
  EXPECT_EQ(img.header("content-security-policy"), "default-src 'none'; sandbox");
  // The type follows from the content: what is not a picture or a font is only a download.
  for (const char* path : {"/img/page.png", "/fonts/Digital.TTF"}) {
    HttpResult r = c.get(path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.header("content-type"), "application/octet-stream") << path;
    EXPECT_EQ(r.header("content-disposition"), "attachment") << path;
  }
  EXPECT_EQ(c.get("/fonts/Digital.TTF").body, "TTF");
  for (const char* path : {"/img/../secret.png", "/img/..%2fsecret.png", "/img/%2e%2e", "/img/missing.png",
                           "/fonts/../static/css/admin.css", "/fonts/..%2F..%2Fdata%2Fsecret.png", "/img/a.png%00x"}) {
    HttpResult r = c.get(path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body.find("secret"), std::string::npos) << path;
  }
}

TEST(EditorRoutes, PageCarriesPanelsCatalogueAndFontsSafely) {
  WebFixture web;
  write_text(web.dir / "res" / "fonts" / "digits.ttf", "TTF");
  write_text(web.state->paths.custom_panels_file,
             R"([{"id": "p1", "name": "</script><script>alert(1)</script>", "checked": true, "sensor": []}])");
  HttpClient c = web.logged_in();
  testing::internal::CaptureStdout();
  HttpResult page = c.get("/custom_panel");
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.body.find("<script>alert"), std::string::npos);
  std::size_t start = page.body.find("<script id=\"page-data\" type=\"application/json\">");
  ASSERT_NE(start, std::string::npos);
  start = page.body.find('>', start) + 1;
  Json data = Json::parse(page.body.substr(start, page.body.find("</script>", start) - start));
  EXPECT_EQ(data["custom_panels"][0]["name"], "</script><script>alert(1)</script>");
  EXPECT_EQ(data["fonts"], Json::array({"digits"}));
  EXPECT_EQ(data["translations"]["import_success"], "导入成功");
  EXPECT_NE(find_label(data["system_options"], "DATE_year"), nullptr);
}

// The page's JSON is put together from the texts of its parts: it must be the
// text the whole context gives, whichever parts are empty or need escaping.
TEST(EditorPage, JsonIsTheWholeContextsText) {
  struct Case {
    const char* what;
    Json panels;
    std::vector<Json> option_lists;
    Json fonts;
  };
  const Json risky = Json::array({{{"label", "</script><b>&amp;"}, {"value", "\xff\xfe broken"}, {"type", 1}}});
  const Json plain = Json::array({{{"label", "温度"}, {"value", 1.5}}, {{"label", "x"}, {"value", nullptr}}});
  const Case cases[] = {
      {"nothing at all", Json::array(), {Json::array(), Json::array()}, Json::array()},
      {"only the first list", Json::array({{{"id", "p"}}}), {plain, Json::array()}, Json::array({"a"})},
      {"only the last list", Json::array(), {Json::array(), Json::array(), risky}, Json::array({"<b>"})},
      {"a gap between lists", Json::array({{{"name", "a&b</script>"}}}), {plain, Json::array(), risky}, Json::array()},
  };
  for (const Case& k : cases) {
    for (int language : {0, 2}) {
      Json all = Json::array();
      std::vector<std::string> texts;
      for (const Json& list : k.option_lists) {
        for (const Json& o : list) all.push_back(o);
        texts.push_back(web::script_safe_json(list));
      }
      std::vector<const std::string*> lists;
      for (const std::string& t : texts) lists.push_back(&t);
      const Json context = {{"translations", web::translations_for(language)},
                            {"current_lang", language},
                            {"custom_panels", k.panels},
                            {"system_options", all},
                            {"fonts", k.fonts}};
      EXPECT_EQ(web::editor_page_json(web::script_safe_json(web::translations_for(language)), language,
                                      web::script_safe_json(k.panels), lists, web::script_safe_json(k.fonts)),
                web::script_safe_json(context))
          << k.what;
    }
  }
}

HttpResult editor_page(HttpClient& c) {
  testing::internal::CaptureStdout();
  HttpResult page = c.get("/custom_panel");
  testing::internal::GetCapturedStdout();
  return page;
}

// An hour ago: a time no later write can repeat, so that the server may keep
// what it made from the file.
void settle(const fs::path& p) {
  if (fs::exists(p)) fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// Whatever the page is made of, a change shows on the very next request even
// when the page before it was served from what the server kept.
TEST(EditorRoutes, EveryChangeShowsOnTheNextRequest) {
  WebFixture web;
  const config::Paths& paths = web.state->paths;
  const fs::path fonts = web.dir / "res" / "fonts";
  const fs::path page_template = web.dir / "res" / "static" / "web" / "custom_panel.html";
  auto cpu_percent = [&](const char* value) {
    publish(web.state->telemetry, &telemetry::TelemetryTables::system_info_linux,
            {{"cpu_percent", value}, {"cpu_temperature", 40}, {"gpu_core", 1}, {"gpu_temperature", 2},
             {"motherboard_temperature", 3}, {"net_ip_address", "10.0.0.2"}});
  };
  auto option_value = [](const Json& data, const std::string& label) {
    const Json* o = find_label(data["system_options"], label);
    return o == nullptr ? Json() : (*o)["value"];
  };
  auto panel_name = [](const Json& data) {
    return data["custom_panels"].empty() ? Json() : data["custom_panels"][0]["name"];
  };
  auto has_font = [](const Json& data, const char* name) {
    return std::find(data["fonts"].begin(), data["fonts"].end(), Json(name)) != data["fonts"].end();
  };
  cpu_percent("5");
  write_text(fonts / "old.ttf", "TTF");
  HttpClient c = web.logged_in();

  struct Change {
    const char* what;
    std::function<void()> make;
    std::function<bool(const Json& before, const Json& after, const std::string& body)> shows;
  };
  const Change changes[] = {
      {"a saved panel",
       [&] {
         Json panels = Json::array({{{"id", "p1"}, {"name", "saved"}, {"checked", true}, {"sensor", Json::array()}}});
         ASSERT_EQ(c.post("/save_custom_panels", Json{{"panels", panels}}.dump(), "application/json").status, 200);
       },
       [&](const Json&, const Json& after, const std::string&) { return panel_name(after) == "saved"; }},
      {"the panel file edited by hand, same size",
       [&] {
         std::string text = read_text(paths.custom_panels_file);
         text.replace(text.find("saved"), 5, "typed");
         write_text(paths.custom_panels_file, text);
       },
       [&](const Json&, const Json& after, const std::string&) { return panel_name(after) == "typed"; }},
      {"a new font", [&] { write_text(fonts / "new.otf", "OTF"); },
       [&](const Json&, const Json& after, const std::string&) { return has_font(after, "new"); }},
      {"a removed font", [&] { fs::remove(fonts / "old.ttf"); },
       [&](const Json&, const Json& after, const std::string&) { return !has_font(after, "old"); }},
      {"a new telemetry pass", [&] { cpu_percent("77"); },
       [&](const Json&, const Json& after, const std::string&) { return option_value(after, "cpu_percent") == "77"; }},
      {"a changed language", [&] { ASSERT_EQ(c.post_form("/config", {{"language", "1"}}).status, 302); },
       [&](const Json&, const Json& after, const std::string& body) {
         return after["current_lang"] == 1 && after["translations"] == web::translations_for(1) &&
                body.find("<title>" + web::translations_for(1)["custom_panel"].get<std::string>()) != std::string::npos;
       }},
      {"the next second", [&] { web.clock.advance(1); },
       [&](const Json& before, const Json& after, const std::string&) {
         return option_value(after, "DATE_second") != option_value(before, "DATE_second");
       }},
      {"an edited page template", [&] { write_text(page_template, read_text(page_template) + "<!-- edited -->"); },
       [&](const Json&, const Json&, const std::string& body) { return body.find("<!-- edited -->") != std::string::npos; }},
  };
  for (const Change& change : changes) {
    for (const fs::path& p : {paths.config_file, paths.custom_panels_file, fonts, page_template}) settle(p);
    editor_page(c);
    const HttpResult before = editor_page(c);
    ASSERT_EQ(before.status, 200) << change.what;
    EXPECT_FALSE(change.shows(page_data(before), page_data(before), before.body)) << change.what;
    change.make();
    const HttpResult after = editor_page(c);
    ASSERT_EQ(after.status, 200) << change.what;
    EXPECT_TRUE(change.shows(page_data(before), page_data(after), after.body)) << change.what;
  }
}

// Home Assistant is asked again once its list is a few seconds old, or at once
// for another address or token; the pages between share one request.
TEST(EditorRoutes, HomeAssistantListIsKeptForAFewSeconds) {
  std::atomic<int> temperature{20};
  FakeHomeAssistant ha([&](web::HttpRequest&) {
    return web::HttpResponse::json(
        200, Json::array({{{"entity_id", "sensor.t"}, {"state", std::to_string(temperature.load())}}}).dump());
  });
  WebFixture web;
  {
    std::lock_guard lock(web.state->telemetry.mutex);
    web.state->telemetry.ha_url = ha.url();
    web.state->telemetry.ha_token = "first";
  }
  HttpClient c = web.logged_in();
  auto shown = [&] {
    const Json data = page_data(editor_page(c));
    const Json* o = find_label(data["system_options"], "sensor.t");
    return o == nullptr ? Json() : (*o)["value"];
  };
  EXPECT_EQ(shown(), "20");
  temperature = 21;
  web.clock.advance(web::kHomeAssistantKeepSeconds / 2);
  EXPECT_EQ(shown(), "20");
  EXPECT_EQ(ha.requests.load(), 1);
  web.clock.advance(web::kHomeAssistantKeepSeconds / 2);
  EXPECT_EQ(shown(), "21");
  EXPECT_EQ(ha.requests.load(), 2);
  {
    std::lock_guard lock(web.state->telemetry.mutex);
    web.state->telemetry.ha_token = "second";
  }
  temperature = 22;
  EXPECT_EQ(shown(), "22");
  EXPECT_EQ(ha.authorization(), "Bearer second");
  {
    std::lock_guard lock(web.state->telemetry.mutex);
    web.state->telemetry.ha_token.clear();
  }
  EXPECT_TRUE(shown().is_null());
  EXPECT_EQ(ha.requests.load(), 3);
}

}  // namespace
}  // namespace cs::test
