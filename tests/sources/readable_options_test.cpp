// The catalogue as an owner reads it: every option named in each page
// language, listed under one of the groups, measured values written with
// their units, and the date patterns each page language offers rendering on
// the screen as the editor shows them.
#include "sources/catalogue.h"
#include "sources/labels.h"
#include "sources/readable_options.h"
#include "sources/source_unit.h"
#include "support/windows_machine.h"
#include "support/calendar_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace cs::sources {
namespace {

JsonSnapshot shared(Json j) { return std::make_shared<const Json>(std::move(j)); }

std::tm nine_oh_five() { return test::calendar_time(2025, 2, 3, 9, 5, 7); }

// Everything the editor's page lists on a Linux machine and on a Windows one,
// Home Assistant included.
Json whole_catalogue() {
  Json out = clock_options(nine_oh_five());
  for (const Json& o : japanese_date_options(nine_oh_five())) out.push_back(o);

  telemetry::TelemetryTables linux_tables;
  linux_tables.system_info_linux = shared({{"cpu_percent", 5.5},
                                           {"cpu_temperature", 40},
                                           {"gpu_core", "1.00"},
                                           {"gpu_temperature", 2.25},
                                           {"motherboard_temperature", 3},
                                           {"net_ip_address", "10.0.0.2"}});
  linux_tables.system_info = shared(Json::parse(R"({
      "mem": [{"label": "total", "current": 25275895808}, {"label": "percent", "current": 41.2},
              {"label": "slab", "current": 1048576}, {"label": "wired", "current": 2147483648}],
      "cpu": [{"label": "total_usage", "current": 7.5}, {"label": "current_freq", "current": 3100.0}],
      "gpu": [{"label": "gpu_usage", "current": "3"}],
      "disk": [{"label": "/dev/nvme0n1p2_total", "current": 502384517120}, {"label": "/dev/nvme0n1p2_percent", "current": 61.5},
               {"label": "All_total", "current": "931.5 GB"}],
      "sensors": [{"label": "coretemp_Package id 0", "current": 51.0}],
      "network": [{"label": "download", "current": 2500000}, {"label": "enp3s0_speed", "current": 1000},
                  {"label": "enp3s0_ipv4_address", "current": "10.0.0.2"},
                  {"label": "enp3s0_mac_address", "current": "52:54:00:12:34:56"}, {"label": "wg_0_ipv6_netmask", "current": "ffff::"}],
      "process": [{"label": "total_processes", "current": 312}]})"));
  linux_tables.sensors_data = shared(Json::parse(R"({"nct6798-isa-0290": {"fan2": 812, "in0": 1.02, "temp1": 36}})"));
  for (const Json& o : table_options({linux_tables, platform::HostSystem::linux_host, {}})) out.push_back(o);

  const std::string aida64 = test::aida64_block(test::aida64_element("sys", "SCPUUTI", "CPU Utilization", "12") +
                                                test::aida64_element("temp", "TGPU1", "GPU", "51") +
                                                test::aida64_element("fan", "FCPU", "CPU", "1210"));
  const telemetry::TelemetryTables windows =
      test::windows_tables(test::intel_desktop_nodes(), 7.5, test::ethernet_link(), aida64);
  const platform::SharedMemoryBytes block{platform::SharedMemoryState::Read, aida64, ""};
  for (const Json& o : table_options({windows, platform::HostSystem::windows_host, block})) out.push_back(o);

  out.push_back(Json::parse(R"({"label_name": "HA - Outside", "label": "sensor.outside", "value": "3.5",
                                "label_name2": "", "type": 5})"));
  return out;
}

bool is_ascii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

TEST(ReadableOptions, EveryOptionHasANameInEachLanguageAndAGroupFromTheList) {
  const Json options = readable_options(whole_catalogue());
  std::vector<std::string> group_keys;
  for (SourceGroup g : source_groups()) group_keys.push_back(group_key(g));
  std::map<std::string, int> per_group;
  for (const Json& o : options) {
    const Json& names = o["names"];
    ASSERT_EQ(names.size(), kPageLanguages) << o.dump();
    for (const Json& name : names) EXPECT_FALSE(name.get<std::string>().empty()) << o.dump();
    const std::string group = o["group"].get<std::string>();
    EXPECT_NE(std::find(group_keys.begin(), group_keys.end(), group), group_keys.end()) << o.dump();
    ++per_group[group];
    // What an English page offers is named in English: no Chinese left.
    const Json& languages = o["languages"];
    if (std::find(languages.begin(), languages.end(), 1) != languages.end()) {
      EXPECT_TRUE(is_ascii(names[1].get<std::string>())) << o.dump();
    }
    // A measured number is shown with its unit.
    const std::string unit = o["unit"].get<std::string>();
    const Json& value = o["value"];
    const bool number = value.is_number() || (value.is_string() && parse_float(value.get<std::string>()));
    if (!unit.empty() && number) {
      const std::string shown = o["shown"].get<std::string>();
      const std::vector<std::string> endings = unit == "MB/GB" ? std::vector<std::string>{" MB", " GB", " TB", " PB"}
                                               : unit == "KB/s"
                                                   ? std::vector<std::string>{" B/s", " KB/s", " MB/s", " GB/s"}
                                                   : std::vector<std::string>{unit};
      EXPECT_TRUE(std::any_of(endings.begin(), endings.end(), [&](const std::string& e) {
        return shown.size() > e.size() && shown.compare(shown.size() - e.size(), e.size(), e) == 0;
      })) << o.dump();
    }
  }
  // The fixture reaches every group.
  for (SourceGroup g : source_groups()) EXPECT_GT(per_group[group_key(g)], 0) << group_key(g);
}

TEST(ReadableOptions, NamesGroupsAndUnitsOfTheSources) {
  struct Case {
    int type;
    const char* label;
    const char* label_name2;
    SourceGroup group;
    const char* english;
    const char* japanese;
    const char* shown;
  };
  const Case cases[] = {
      {1, "cpu_percent", "", SourceGroup::processor, "CPU usage", "CPU 使用率", "5.5%"},
      {1, "gpu_core", "", SourceGroup::graphics, "GPU usage", "GPU 使用率", "1.0%"},
      {1, "motherboard_temperature", "", SourceGroup::sensors, "Motherboard temperature", "マザーボード温度", "3.0 °C"},
      {1, "net_ip_address", "", SourceGroup::network, "IP address", "IP アドレス", "10.0.0.2"},
      {1, "DATE_h_m_s_1", "", SourceGroup::date_time, "hh:mm:ss", "hh:mm:ss", "09:05:07"},
      {2, "storage_ssd[0]['temperature']", "", SourceGroup::disks, "SSD 1 temperature", "SSD 1 温度", "40.1 °C"},
      {2, "storage_hdd[5]['used']", "", SourceGroup::disks, "HDD 6 space used", "HDD 6 使用率", "50.6%"},
      {6, "get_api", "", SourceGroup::web, "Value from a web JSON document (GET)", "Web の JSON データ（GET）", ""},
      {7, "total", "mem", SourceGroup::memory, "Total memory", "メモリ総容量", "23.5 GB"},
      {7, "slab", "mem", SourceGroup::memory, "Kernel slab cache", "カーネルの slab キャッシュ", "1.0 MB"},
      {7, "wired", "mem", SourceGroup::memory, "Memory wired", "メモリ wired", "2.0 GB"},
      {7, "enp3s0_ipv4_address", "network", SourceGroup::network, "enp3s0 IPv4 address", "enp3s0 IPv4 アドレス",
       "10.0.0.2"},
      {7, "enp3s0_mac_address", "network", SourceGroup::network, "enp3s0 MAC address", "enp3s0 MAC アドレス",
       "52:54:00:12:34:56"},
      {7, "wg_0_ipv6_netmask", "network", SourceGroup::network, "wg_0 IPv6 netmask", "wg_0 IPv6 サブネットマスク",
       "ffff::"},
      {7, "current_freq", "cpu", SourceGroup::processor, "CPU clock", "CPU クロック", "3100 MHz"},
      {7, "/dev/nvme0n1p2_total", "disk", SourceGroup::disks, "/dev/nvme0n1p2 size", "/dev/nvme0n1p2 容量", "467.9 GB"},
      {7, "All_total", "disk", SourceGroup::disks, "All disks: size", "全ディスクの容量", "931.5 GB"},
      {7, "download", "network", SourceGroup::network, "Download speed", "ダウンロード速度", "2.5 MB/s"},
      {7, "enp3s0_speed", "network", SourceGroup::network, "enp3s0 link speed", "enp3s0 リンク速度", "1000 Mbit/s"},
      {7, "total_processes", "process", SourceGroup::processor, "Processes", "プロセス数", "312"},
      {8, "nct6798-isa-0290__fan2", "", SourceGroup::sensors, "fan2 (nct6798-isa-0290)", "fan2 (nct6798-isa-0290)",
       "812 RPM"},
      {8, "nct6798-isa-0290__in0", "", SourceGroup::sensors, "in0 (nct6798-isa-0290)", "in0 (nct6798-isa-0290)",
       "1.020 V"},
      {3, "Intel Core i5-12400__Temperature__CPU Package", "Cpu", SourceGroup::processor, "CPU Package temperature",
       "CPU Package 温度", "52.0 °C"},
      {3, "以太网__Throughput__Download Speed", "Network", SourceGroup::network, "Download Speed", "Download Speed",
       "34.0 KB/s"},
      {3, "WDC WD20EZRZ__Data__Total Space", "Storage", SourceGroup::disks, "Total Space", "Total Space", "1.8 TB"},
      {3, "All__Total Capacity", "Storage", SourceGroup::disks, "Total Capacity", "Total Capacity", "3.2 TB"},
      {4, "CPU Utilization", "SCPUUTI", SourceGroup::processor, "CPU Utilization", "CPU Utilization", "12.0%"},
      {4, "GPU", "TGPU1", SourceGroup::graphics, "GPU", "GPU", "51.0 °C"},
      {4, "CPU", "FCPU", SourceGroup::processor, "CPU", "CPU", "1210 RPM"},
      {5, "sensor.outside", "", SourceGroup::home_assistant, "Outside", "Outside", "3.5"},
  };
  const Json options = readable_options(whole_catalogue());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto found = std::find_if(options.begin(), options.end(), [&](const Json& o) {
      return o["type"] == c.type && o["label"] == c.label && o["label_name2"] == c.label_name2;
    });
    ASSERT_NE(found, options.end()) << c.label;
    EXPECT_EQ((*found)["group"], group_key(c.group)) << c.label;
    EXPECT_EQ((*found)["names"][1], c.english) << c.label;
    EXPECT_EQ((*found)["names"][2], c.japanese) << c.label;
    EXPECT_EQ((*found)["shown"], c.shown) << c.label;
    // The option itself is left as the catalogue made it.
    EXPECT_EQ((*found)["label"], c.label);
  }
}

TEST(ReadableOptions, ValuesWithTheirUnitsAtTheBoundaries) {
  struct Case {
    Json value;
    Measure measure;
    const char* shown;
  };
  const Case cases[] = {
      {0, Measure::bytes, "0.0 MB"},
      {1048576, Measure::bytes, "1.0 MB"},
      {1073636966, Measure::bytes, "1023.9 MB"},  // the last tenth of a megabyte below a gigabyte
      {1073741823, Measure::bytes, "1.0 GB"},     // would round to 1024.0 MB
      {1073741824, Measure::bytes, "1.0 GB"},
      {25275895808, Measure::bytes, "23.5 GB"},
      {1099511627776, Measure::bytes, "1.0 TB"},
      {"25275895808", Measure::bytes, "23.5 GB"},
      {"931.5 GB", Measure::bytes, "931.5 GB"},  // already written for people
      {0.5, Measure::gigabytes, "512.0 MB"},
      {2048, Measure::megabytes, "2.0 GB"},
      {999, Measure::rate, "999 B/s"},
      {1000, Measure::rate, "1.0 KB/s"},
      {999999, Measure::rate, "1000 KB/s"},
      {1000000, Measure::rate, "1.0 MB/s"},
      {"34000.0", Measure::rate, "34.0 KB/s"},
      {7.25, Measure::percent, "7.2%"},
      {"12.34", Measure::percent, "12.3%"},
      {100, Measure::percent, "100.0%"},
      {52, Measure::celsius, "52.0 °C"},
      {-4.5, Measure::celsius, "-4.5 °C"},
      {"", Measure::celsius, ""},
      {"NO", Measure::celsius, "NO"},
      {"nan", Measure::celsius, "nan"},
      {true, Measure::percent, "True"},
      {Json(), Measure::watts, ""},
      {3.25, Measure::watts, "3.2 W"},
      {"192.168.1.20", Measure::none, "192.168.1.20"},
      {2025, Measure::none, "2025"},
  };
  for (const Case& c : cases) EXPECT_EQ(readable_value(c.value, c.measure), c.shown) << c.value << " " << c.shown;
}

TEST(ReadableOptions, EachPageLanguageOffersItsOwnDatePatterns) {
  struct Case {
    const char* label;
    bool chinese, english, japanese;
  };
  const Case cases[] = {
      {"DATE_year", true, true, true},     {"DATE_h_m_s_1", true, true, true},   {"DATE_m_d_h_m_2", true, true, true},
      {"DATE_y_m_d_1", true, false, true}, {"DATE_m_d_1", true, false, true},    {"DATE_h_m_s_2", true, false, false},
      {"DATE_h_m_1", true, false, false},  {"DATE_h_m_s_4", false, false, true}, {"DATE_h_m_4", false, false, true},
  };
  for (const Case& c : cases) {
    const Json option = {{"type", 1}, {"label", c.label}};
    EXPECT_EQ(offered_in(option, 0), c.chinese) << c.label;
    EXPECT_EQ(offered_in(option, 1), c.english) << c.label;
    EXPECT_EQ(offered_in(option, 2), c.japanese) << c.label;
  }
  // Options of other sources are offered everywhere.
  for (std::size_t language = 0; language < kPageLanguages; ++language) {
    EXPECT_TRUE(offered_in({{"type", 1}, {"label", "cpu_percent"}}, language));
    EXPECT_TRUE(offered_in({{"type", 2}, {"label", "DATE_h_m_s_2"}}, language));
  }
  // Each language has both a date and a time among its patterns.
  for (std::size_t language = 0; language < kPageLanguages; ++language) {
    int offered = 0;
    for (const Json& o : readable_options(whole_catalogue()))
      if (o["group"] == "date_time" && offered_in(o, language)) ++offered;
    EXPECT_GE(offered, 14) << language;
  }
}

// Options the editor did not make itself (an older service's, a hand-edited
// record) are still described, never refused.
TEST(ReadableOptions, StrangeOptionsAreNamedByTheirLabel) {
  struct Case {
    Json option;
    const char* english;
    const char* group;
  };
  const Case cases[] = {
      {{{"type", 2}, {"label", "storage_ssd[99999999999999999999]['used']"}}, "SSD ? space used", "disks"},
      {{{"type", 2}, {"label", "storage_nvme[0]['model']"}}, "storage_nvme[0]['model']", "disks"},
      {{{"type", 1}, {"label", "DATE_week"}}, "DATE_week", "sensors"},
      {{{"type", 3}, {"label", "Cpu"}, {"label_name2", "Cpu"}}, "Cpu", "processor"},
      {{{"type", 3}, {"label", "Fan #1"}, {"label_name2", "SuperIO"}}, "Fan #1", "sensors"},
      {{{"type", 9}, {"label", "x"}}, "x", "sensors"},
      {{{"label", 7}}, "", "sensors"},
      {Json::object(), "", "sensors"},
  };
  for (const Case& c : cases) {
    const Json out = readable_options(Json::array({c.option}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["names"][1], c.english) << c.option.dump();
    EXPECT_EQ(out[0]["group"], c.group) << c.option.dump();
  }
}

// What the editor shows for a date pattern is what the screen draws for the
// stored label, the Japanese patterns and the older Chinese ones alike.
TEST(ReadableOptions, DatePatternsRenderAsTheEditorShowsThem) {
  const FrameClock clock{2025, 2, 3, 9, 5, 7};
  Json dates = date_options(nine_oh_five());
  for (const Json& o : japanese_date_options(nine_oh_five())) dates.push_back(o);
  for (const Json& o : dates) {
    const std::optional<std::string> text = date_label_text(o["label"].get<std::string>(), clock);
    ASSERT_TRUE(text.has_value()) << o.dump();
    EXPECT_EQ(*text, plain_text(o["value"])) << o.dump();
  }
  EXPECT_EQ(date_label_text("DATE_h_m_s_4", clock), "09時05分07秒");
  EXPECT_EQ(date_label_text("DATE_h_m_4", clock), "09時05分");
  EXPECT_EQ(date_label_text("DATE_h_m_s_2", clock), "09时05分07秒");
  EXPECT_EQ(date_label_text("DATE_h_m_5", clock), std::nullopt);
}

}  // namespace
}  // namespace cs::sources
