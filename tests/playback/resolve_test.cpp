#include "playback/resolve.h"

#include "config/label_rewrite.h"
#include "support/windows_machine.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace cs::playback {
namespace {

using namespace cs::sources;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

JsonSnapshot table(Json j) { return std::make_shared<const Json>(std::move(j)); }

struct ResolveFixture : testing::Test {
  telemetry::RemoteSourceRegistry remote;
  ResolveState state{platform::HostSystem::linux_host, remote};
  telemetry::TelemetryTables tables;
  ResolveCaches caches;
  FrameClock clock{2026, 3, 7, 9, 5, 3};

  ResolveFixture() {
    tables.system_info_linux = table({{"cpu_percent", 12.5},
                                      {"cpu_temperature", 45.0},
                                      {"gpu_core", 3},
                                      {"net_ip_address", "192.168.1.5"},
                                      {"net_download_speed", 1000},
                                      {"net_upload_speed", 99.95},
                                      {"storage_ssd", Json::array({{{"temperature", 41}, {"used", "55.0%"}}})},
                                      {"storage_hdd", Json::array({{{"a", {{"b", "deep"}}}, {"list", {7, 8}}}})}});
    tables.system_info = table({{"cpu",
                                 Json::array({{{"label", "total_usage"}, {"current", 17.5}},
                                              {{"label", "total_usage"}, {"current", 99}},
                                              {{"label", "freq"}, {"current", "3.1 GHz"}}})}});
    tables.sensors_data = table({{"coretemp-isa-0000", {{"Package id 0", 51.0}}}});
    tables.hass_sensor = table({{"sensor.outside", "12.5"}});
  }

  Value resolve(const Json& element, bool panel_just_shown = true) {
    return get_element_value(element, clock, panel_just_shown, state, tables, caches);
  }

  telemetry::HttpGetRecordPtr add_source(const std::string& url, const std::string& data, Json document) {
    auto r = std::make_shared<telemetry::HttpGetRecord>();
    r->url = url;
    r->data = data;
    r->json_data = std::move(document);
    remote.http_get.push_back(r);
    return r;
  }
};

TEST_F(ResolveFixture, DateLabels) {
  struct Case {
    const char* label;
    const char* want;
  } cases[] = {
      {"DATE_year", "2026"},
      {"DATE_month", "03"},
      {"DATE_day", "07"},
      {"DATE_hour", "09"},
      {"DATE_minute", "05"},
      {"DATE_second", "03"},
      {"DATE_m_d_h_m_1", "03月07日  09:05"},
      {"DATE_m_d_h_m_2", "03/07  09:05"},
      {"DATE_m_d_1", "03月07日"},
      {"DATE_m_d_2", "03-07"},
      {"DATE_y_m_d_1", "2026年03月07日"},
      {"DATE_y_m_d_2", "2026-03-07"},
      {"DATE_y_m_d_3", "2026/03/07"},
      {"DATE_y_m_d_4", "2026 03 07"},
      {"DATE_h_m_s_1", "09:05:03"},
      {"DATE_h_m_s_2", "09时05分03秒"},
      {"DATE_h_m_s_3", "09 05 03"},
      {"DATE_h_m_1", "09时05分"},
      {"DATE_h_m_2", "09 : 05"},
      {"DATE_h_m_3", "09:05"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve({{"type", 1}, {"label", c.label}}), Json(c.want)) << c.label;
  clock.year = 987;
  EXPECT_EQ(resolve({{"type", 1}, {"label", "DATE_year"}}), Json("987"));
}

TEST_F(ResolveFixture, FlatTelemetryKeysAndTheirMisses) {
  struct Case {
    Json element;
    Json want;
    const char* output;
  } cases[] = {
      {{{"type", 1}, {"label", "cpu_percent"}}, "12.5", ""},
      {{{"type", 1}, {"label", "cpu_temperature"}}, "45.0", ""},
      {{{"type", 1}, {"label", "gpu_core"}}, "3", ""},
      {{{"type", 1}, {"label", "net_ip_address"}}, "192.168.1.5", ""},
      {{{"type", 1}, {"label", "net_download_speed"}}, "1.0 KB/s", ""},
      {{{"type", 1}, {"label", "net_upload_speed"}}, "100.0 B/s", ""},
      {{{"type", 1}, {"label", "cpu_power"}}, 0, ""},
      {{{"type", 1}, {"label", "gpu_power"}}, 0, ""},
      {{{"type", 1}, {"label", "cpu_Percent"}}, 0, ""},
      {{{"type", 1}, {"label", "memory_usage"}}, "", "配置错误：传感器缺少必要键 'memory_usage'\n"},
      {{{"type", 1}}, "", "配置错误：传感器缺少必要键 'label'\n"},
      {{{"type", 3}, {"label", "Cpu['x']"}}, 0, ""},
      {{{"type", 4}, {"label", "SCPU['CPU']"}}, 0, ""},
      {{{"type", 5}, {"label", "sensor.outside"}}, "12.5", ""},
      {{{"type", 5}, {"label", "sensor.nowhere"}}, 0, ""},
      {{{"type", 7}, {"label", "cpu['total_usage']"}}, 17.5, ""},
      {{{"type", 7}, {"label", "cpu[ 'total_usage' ]"}}, 17.5, ""},
      {{{"type", 7}, {"label", "cpu[\"freq\"]]"}}, "3.1 GHz", ""},
      {{{"type", 7}, {"label", "cpu"}}, 0.0, ""},
      {{{"type", 7}, {"label", "gpu['total_usage']"}}, 0.0, ""},
      {{{"type", 8}, {"label", "coretemp-isa-0000__Package id 0"}}, 51.0, ""},
      {{{"type", 8}, {"label", "coretemp-isa-0000__Package id 0__x"}}, 0, ""},
      {{{"type", 8}, {"label", "coretemp-isa-0000__Core 9"}}, 0, ""},
      {{{"type", 8}}, 0, ""},
      {{{"type", 0}, {"label", "cpu_percent"}}, "", ""},
      {{{"type", "1"}, {"label", "cpu_percent"}}, "", ""},
      {{{"type", 6}, {"label", "get_api"}}, "", ""},  // no sources at all
  };
  for (const auto& c : cases) {
    CaptureStdout();
    Value v = resolve(c.element);
    EXPECT_EQ(GetCapturedStdout(), c.output) << c.element.dump();
    EXPECT_EQ(v, c.want) << c.element.dump();
    EXPECT_EQ(v.type(), c.want.type()) << c.element.dump();
  }
}

TEST_F(ResolveFixture, StorageLabels) {
  struct Case {
    const char* label;
    Json want;
    const char* output;
  } cases[] = {
      {"storage_ssd[0]['temperature']", 41, ""},
      {"storage_ssd[0][\"used\"]", "55.0%", ""},
      {"storage_ssd[1]['temperature']", 0, ""},
      {"storage_hdd[0]['a', 'b']", "deep", ""},
      {"storage_hdd[0]('list', 1)", 8, ""},
      {"storage_ssd[0]['temp']", 0, "type2错误: 'temp'\n"},
      {"nvme[0]['temperature']", 0, "type2错误: 'nvme'\n"},
      {"storage_ssd[0]'temperature'", 0, "type2错误: key list is not a list: \"temperature\"\n"},
      {"storage_ssd0", 0, "type2标签解析失败: storage_ssd0\n"},
      {"storage_ssd[0][]", 0, "type2标签解析失败: storage_ssd[0][]\n"},
      {"storage_ssd[0]0", 0, "type2标签解析失败: storage_ssd[0]0\n"},
      {"storage_ssd[-1]['temperature']", 0, "type2标签解析失败: storage_ssd[-1]['temperature']\n"},
      {"storage_ssd[0]['temperature'", 0, "type2标签解析失败: storage_ssd[0]['temperature'\n"},
  };
  for (int round = 0; round < 2; ++round) {  // the second round reads the parse cache
    for (const auto& c : cases) {
      CaptureStdout();
      Value v = resolve({{"type", 2}, {"label", c.label}});
      EXPECT_EQ(GetCapturedStdout(), c.output) << c.label;
      EXPECT_EQ(v, c.want) << c.label;
    }
  }
  // Disk lists published beside the flat table serve when it lacks them.
  tables.system_info_linux = table({{"cpu_percent", 1}});
  tables.storage_ssd = table(Json::array({{{"temperature", 38}}}));
  EXPECT_EQ(resolve({{"type", 2}, {"label", "storage_ssd[0]['temperature']"}}), Json(38));
}

TEST_F(ResolveFixture, MissingTypeOrAddressEscapes) {
  for (const Json& el : {Json{{"label", "x"}}, Json{{"type", 2}}, Json{{"type", 5}}, Json{{"type", 7}}}) {
    EXPECT_THROW(resolve(el), MissingField) << el.dump();
  }
  try {
    resolve({{"label", "x"}});
  } catch (const MissingField& e) {
    EXPECT_STREQ(e.what(), "'type'");
  }
  add_source("http://a", "x", Json::object());
  EXPECT_THROW(resolve({{"type", 6}, {"data", "x"}}), MissingField);
}

TEST_F(ResolveFixture, KeyPathWalks) {
  Json doc = Json::parse(R"({"a": {"b": [10, 20, 30], "e": [], "n": null, "num": 5, "t": true},
                             "arr": [1, 2, 3]})");
  struct Case {
    const char* path;
    Json want;  // null: absent
  } cases[] = {
      {"a.b[0]", 10},  {"a['b'][1]", 20}, {"a[b].2", 30}, {"a.b[-1]", 30}, {"arr[-3]", 1},
      {"arr[ 1 ]", 2}, {"a.t", true},     {"a.b[3]", nullptr}, {"arr[-4]", nullptr}, {"a.e[0]", nullptr},
      {"a.e[-1]", nullptr}, {"a.e[-2]", nullptr}, {"a.e[-3]", nullptr}, {"arr.x", nullptr}, {"a.num.b", nullptr},
      {"a.n", nullptr}, {"a.n.x", nullptr}, {"missing", nullptr}, {"arr[1.5]", nullptr},
  };
  for (const auto& c : cases) {
    telemetry::HttpGetRecord r;
    std::mt19937_64 rng(1);
    EXPECT_EQ(get_nested_value(doc, parse_nested_key(c.path), r, false, rng), c.want) << c.path;
  }
  EXPECT_EQ(parse_nested_key("a['b'][0]"), (std::vector<std::string>{"a", "b", "0"}));
  EXPECT_EQ(parse_nested_key(""), std::vector<std::string>{});
  telemetry::HttpGetRecord r;
  std::mt19937_64 rng(1);
  EXPECT_EQ(get_nested_value(doc, {}, r, false, rng), doc);
}

TEST_F(ResolveFixture, HttpSourcesAndTheirRecords) {
  const Json el = {{"type", 6}, {"url", "http://s"}, {"data", "list[-2]"}};
  // Known record, no document yet: empty text; unknown record: empty text.
  auto rec = add_source("http://s", "list[-2]", nullptr);
  EXPECT_EQ(resolve(el), Json(""));
  EXPECT_EQ(rec->cycle_indices, 0);
  EXPECT_EQ(resolve({{"type", 6}, {"url", "http://other"}, {"data", "list[-2]"}}), Json(""));

  // -2 over three elements: each showing shows the next element on all of its frames.
  rec->json_data = {{"list", {"a", "b", "c"}}};
  std::string shown;
  for (int showing = 0; showing < 4; ++showing) {
    for (int frame = 0; frame < 3; ++frame) shown += resolve(el, frame == 0).get<std::string>();
    shown += "|";
  }
  EXPECT_EQ(shown, "aaa|bbb|ccc|aaa|");

  // A document arriving after the first frame: the last element (c = 0), then element 0.
  rec->cycle_indices = 0;
  rec->json_data = nullptr;
  EXPECT_EQ(resolve(el, true), Json(""));
  rec->json_data = {{"list", {"a", "b", "c"}}};
  EXPECT_EQ(resolve(el, false), Json("c"));
  EXPECT_EQ(resolve(el, true), Json("a"));

  // Two elements sharing the record: consecutive on the first frame, then equal.
  rec->cycle_indices = 0;
  EXPECT_EQ(resolve(el, true), Json("a"));
  EXPECT_EQ(resolve(el, true), Json("b"));
  EXPECT_EQ(resolve(el, false), Json("b"));
  EXPECT_EQ(resolve(el, false), Json("b"));

  // The array shrinks during a showing: later frames take (c - 1) mod n.
  rec->cycle_indices = 3;
  rec->json_data = {{"list", {"x", "y"}}};
  EXPECT_EQ(resolve(el, false), Json("x"));  // (3 - 1) mod 2 = 0
  rec->json_data = {{"list", Json::array()}};
  EXPECT_EQ(resolve(el, false), Json(nullptr));
}

TEST_F(ResolveFixture, RandomIndexDrawsOnFirstFramesOnly) {
  const Json el = {{"type", 6}, {"url", "http://r"}, {"data", "v[-3]"}};
  auto rec = add_source("http://r", "v[-3]", {{"v", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}});
  std::set<long long> drawn;
  for (int showing = 0; showing < 200; ++showing) {
    Value first = resolve(el, true);
    EXPECT_EQ(first, Json(rec->cycle_indices));  // -3 stores the index itself
    drawn.insert(first.get<long long>());
    EXPECT_EQ(resolve(el, false), first);
    EXPECT_EQ(resolve(el, false), first);
  }
  EXPECT_EQ(drawn.size(), 10u);  // every position comes up
  rec->cycle_indices = 13;
  EXPECT_EQ(resolve(el, false), Json(3));
}

// The tables a Windows collector cycle publishes for an Intel desktop, with
// AIDA64 running; the same tables read on a Linux host show none of it.
struct WindowsResolveFixture : testing::Test {
  telemetry::RemoteSourceRegistry remote;
  ResolveState state{platform::HostSystem::windows_host, remote};
  telemetry::TelemetryTables tables = test::windows_tables(
      test::intel_desktop_nodes(), 7.5, test::ethernet_link(),
      test::aida64_block(test::aida64_element("sys", "SCPUCLK", "CPU Clock", "3400") +
                         test::aida64_element("temp", "TCPU", "CPU", "40") +
                         test::aida64_element("temp", "TGPU", "GPU", "") +
                         test::aida64_element("temp", "TCPU", "CPU", "47")));
  ResolveCaches caches;
  FrameClock clock{2026, 3, 7, 9, 5, 3};

  WindowsResolveFixture() {
    tables.system_info = table({{"cpu", Json::array({{{"label", "total_usage"}, {"current", 7.5}}})}});
    tables.hass_sensor = table({{"sensor.outside", "12.5"}});
    tables.sensors_data = table({{"coretemp-isa-0000", {{"Package id 0", 51.0}}}});
  }

  Value resolve(const Json& element) { return get_element_value(element, clock, true, state, tables, caches); }
};

TEST_F(WindowsResolveFixture, EverySourceOfAWindowsMachine) {
  struct Case {
    int type;
    std::string label;
    Json want;
    const char* output;
  } cases[] = {
      {1, "DATE_m_d_h_m_1", "03月07日  09:05", ""},
      {1, "cpu_percent", "7.5", ""},
      {1, "cpu_temperature", "52.0", ""},  // CPU Package on an Intel machine
      {1, "cpu_power", "35.25", ""},
      {1, "gpu_temperature", "48.5", ""},  // the CPU's Core Average
      {1, "gpu_core", "0", ""},
      {1, "gpu_power", "3.5", ""},
      {1, "motherboard_temperature", "99.0", ""},
      {1, "memory_usage", "41.5", ""},
      {1, "memory_Temperature", "44.0", ""},
      {1, "net_ip_address", "192.168.1.20", ""},
      {1, "net_download_speed", "34.0 KB/s", ""},
      {1, "net_upload_speed", "1.2 KB/s", ""},
      {1, "cpu_Percent", "", ""},
      {1, "storage_ssd", "", ""},
      {2, "storage_ssd[0]['temperature']", 41.0, ""},
      {2, "storage_ssd[0]['model']", "Samsung SSD 980 PRO 1TB", ""},
      {2, "storage_hdd[0]['temperature']", 33.0, ""},  // the SATA solid-state drive
      {2, "storage_hdd[1]['used']", "", ""},
      {2, "storage_hdd[2]['used']", 0, ""},
      {2, "storage_ssd[0]['temp']", 0, "type2错误: 'temp'\n"},
      {2, "storage_ssd0", 0, "type2标签解析失败: storage_ssd0\n"},
      {3, "Cpu['Intel Core i5-12400']['Temperature']['CPU Package']", 52.0, ""},
      {3, config::rewrite_label("Cpu", "Intel Core i5-12400__Load__CPU Total"), 12.0, ""},
      {3, "Motherboard['PRIME B660M']['Temperature']['Temperature #2']", 36.0, ""},  // from the super-I/O chip
      {3, "Network['以太网']['Throughput']['Download Speed']", 34000.0, ""},
      {3, "Storage['Samsung SSD 980 PRO 1TB']['Type']", "ssd", ""},
      {3, "Storage['All']['Total Capacity']", "3.2 TB", ""},
      {3, "Memory['Generic Memory']", Json{{"Temperature", {{"Average Temperature", 44.0}}}}, ""},
      {3, "Cpu['Intel Core i5-12400']['Temperature']['CPU Core #9']", 0.0, ""},
      {3, "Gpu['x']['Load']", 0.0, ""},
      {3, "Cpu['  ']['Load']", 0.0, ""},
      {3, "Cpu[1abc]", 0.0, ""},
      {4, "SCPUCLK['CPU Clock']", "3400", ""},
      {4, "TCPU['CPU']", "47", ""},  // the later element wins
      {4, "TGPU['GPU']", 0, "未找到ID: TGPU\n"},  // its empty value kept it out
      {4, "TCPU['CPU Package']", 0, "标签不匹配: CPU ≠ CPU Package\n"},
      {4, "TCPU[CPU]", 0.0, ""},
      {5, "sensor.outside", "12.5", ""},
      {7, "cpu['total_usage']", 7.5, ""},
      {8, "coretemp-isa-0000__Package id 0", "", ""},  // no sensor chips on Windows
  };
  for (int round = 0; round < 2; ++round) {  // the second round reads the parse caches
    for (const auto& c : cases) {
      const Json element = {{"type", c.type}, {"label", c.label}};
      CaptureStdout();
      Value v = resolve(element);
      EXPECT_EQ(GetCapturedStdout(), c.output) << element.dump();
      EXPECT_EQ(v, c.want) << element.dump();
      EXPECT_EQ(v.type(), c.want.type()) << element.dump();
    }
  }
}

TEST_F(WindowsResolveFixture, MissingFlatKeyOrAddressFailsTheFrame) {
  for (const Json& el : {Json{{"type", 1}}, Json{{"type", 3}}, Json{{"type", 4}}}) {
    EXPECT_THROW(resolve(el), MissingField) << el.dump();
  }
  EXPECT_EQ(resolve({{"type", 8}}), Json(""));
  // Before the first cycle, or a table without the key: the frame fails, an
  // unlisted label still shows nothing.
  for (JsonSnapshot flat : {JsonSnapshot(), table({{"cpu_percent", 1.0}})}) {
    tables.system_info_win = flat;
    try {
      resolve({{"type", 1}, {"label", "gpu_power"}});
      ADD_FAILURE() << "no failure";
    } catch (const MissingField& e) {
      EXPECT_STREQ(e.what(), "'gpu_power'");
    }
    EXPECT_EQ(resolve({{"type", 1}, {"label", "gpu"}}), Json(""));
  }
}

TEST(ResolveOnLinux, WindowsTablesAreNotReadOnLinux) {
  telemetry::RemoteSourceRegistry remote;
  ResolveState state{platform::HostSystem::linux_host, remote};
  telemetry::TelemetryTables tables = test::windows_tables(
      test::intel_desktop_nodes(), 7.5, test::ethernet_link(),
      test::aida64_block(test::aida64_element("temp", "TCPU", "CPU", "47")));
  ResolveCaches caches;
  struct Case {
    int type;
    const char* label;
    Json want;
  } cases[] = {
      {1, "cpu_power", 0},
      {1, "cpu_percent", ""},  // printed as missing from the Linux table
      {3, "Cpu['Intel Core i5-12400']['Temperature']['CPU Package']", 0},
      {4, "TCPU['CPU']", 0},
  };
  for (const auto& c : cases) {
    CaptureStdout();
    Value v = get_element_value({{"type", c.type}, {"label", c.label}}, {}, true, state, tables, caches);
    GetCapturedStdout();
    EXPECT_EQ(v, c.want) << c.label;
    EXPECT_EQ(v.type(), c.want.type()) << c.label;
  }
}

}  // namespace
}  // namespace cs::playback
