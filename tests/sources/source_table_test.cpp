// The table of value sources: what the editor's catalogue offers is what
// resolution shows, and what the editor asks for is what the store keeps.
#include "config/label_rewrite.h"
#include "config/panel_store.h"
#include "sources/catalogue.h"
#include "sources/source_unit.h"
#include "support/temp_dir.h"
#include "support/windows_machine.h"
#include "support/calendar_time.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace cs::sources {
namespace {

JsonSnapshot table(Json j) { return std::make_shared<const Json>(std::move(j)); }

std::tm at(int y, int mo, int d, int h, int mi, int s) { return test::calendar_time(y, mo, d, h, mi, s); }

// Every stored type names one unit, and the unit of that type.
TEST(SourceTable, EveryTypeHasOneUnit) {
  std::set<const SourceUnit*> seen;
  for (int type = 1; type <= 8; ++type) {
    const SourceUnit* unit = source_unit(type);
    ASSERT_NE(unit, nullptr) << type;
    EXPECT_EQ(static_cast<int>(unit->type), type);
    EXPECT_NE(unit->resolve, nullptr) << type;
    seen.insert(unit);
  }
  EXPECT_EQ(seen.size(), source_units().size());
  for (const Json& none : {Json(0), Json(9), Json("1"), Json()}) EXPECT_EQ(source_unit(none), nullptr) << none;
}

struct Machine {
  const char* what;
  platform::HostSystem system;
  telemetry::TelemetryTables tables;
  platform::SharedMemoryBytes aida64;  // AIDA64's block as the editor reads it
  std::set<config::ValueSource> live;  // the sources whose options must show their own values
};

std::vector<Machine> machines() {
  const std::string aida64 = test::aida64_block(test::aida64_element("sys", "SCPUCLK", "CPU Clock", "3400") +
                                                test::aida64_element("temp", "TGPU", "GPU", "51"));
  telemetry::TelemetryTables windows =
      test::windows_tables(test::intel_desktop_nodes(), 7.5, test::ethernet_link(), aida64);
  telemetry::TelemetryTables linux_tables;
  linux_tables.system_info_linux = table({{"cpu_percent", 5.5}, {"cpu_temperature", 40}, {"gpu_core", "1.00"},
                                          {"gpu_temperature", 2.25}, {"motherboard_temperature", 3},
                                          {"net_ip_address", "10.0.0.2"}});
  for (telemetry::TelemetryTables* t : {&windows, &linux_tables}) {
    t->system_info = table(Json::parse(R"({
        "cpu": [{"label": "total_usage", "current": 7.5}, {"label": "freq", "current": "3.1 GHz"}],
        "memory": [{"label": "percent", "current": 41}]})"));
    t->sensors_data = table(Json::parse(R"({"coretemp-isa-0000": {"Package id 0": 51.0, "Core 0": 49}})"));
  }
  using config::ValueSource;
  return {
      {"Linux", platform::HostSystem::linux_host, linux_tables, {},
       {ValueSource::machine, ValueSource::snapshot, ValueSource::sensor_chip}},
      {"Windows", platform::HostSystem::windows_host, windows, {platform::SharedMemoryState::Read, aida64, ""},
       {ValueSource::machine, ValueSource::hardware_monitor, ValueSource::snapshot, ValueSource::aida64}},
  };
}

// An element made from an option, as the store gives it to the screen: its
// label_name2 and label become the address resolution reads. Options with
// sample values (the disks, the HTTP source) are left out.
TEST(SourceTable, CatalogueOptionsResolveThroughTheTableToTheirValues) {
  const std::tm local = at(2025, 2, 3, 9, 5, 7);
  const FrameClock clock{2025, 2, 3, 9, 5, 7};
  for (const Machine& m : machines()) {
    testing::internal::CaptureStdout();
    Json options = table_options({m.tables, m.system, m.aida64});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << m.what;
    const std::size_t from_tables = options.size();
    for (const Json& o : clock_options(local)) options.push_back(o);
    for (const Json& o : japanese_date_options(local)) options.push_back(o);

    std::mutex http_mutex;
    std::vector<telemetry::HttpGetRecordPtr> records;
    ResolveCaches caches;
    ResolveInputs in{clock, true, m.system, m.tables, {http_mutex, records}, caches};
    std::map<config::ValueSource, int> checked;
    for (std::size_t i = 0; i < options.size(); ++i) {
      const Json& o = options[i];
      const SourceUnit* unit = source_unit(o["type"]);
      ASSERT_NE(unit, nullptr) << o.dump();
      if (!m.live.contains(unit->type)) continue;
      const std::string group = o["label_name2"].get<std::string>();
      const std::string label = o["label"].get<std::string>();
      const Json element = {{"type", o["type"]},
                            {"label", group.empty() ? label : config::rewrite_label(group, label)}};
      const Value v = resolve_value(element, in);
      // The date's year is offered as a number and shown as its text.
      if (i < from_tables) {
        EXPECT_EQ(v, o["value"]) << m.what << ": " << o.dump();
      } else {
        EXPECT_EQ(plain_text(v), plain_text(o["value"])) << m.what << ": " << o.dump();
      }
      ++checked[unit->type];
    }
    for (config::ValueSource source : m.live) {
      EXPECT_GT(checked[source], 0) << m.what << " " << static_cast<int>(source);
    }
  }
}

// The editor keeps the options from the tables while the tables they name stay
// the same: no source may read another.
TEST(SourceTable, OptionsFromTheTablesReadOnlyTheTablesNamed) {
  for (const Machine& m : machines()) {
    telemetry::TelemetryTables named;
    for (TableMember table : option_tables()) named.*table = m.tables.*table;
    testing::internal::CaptureStdout();
    EXPECT_EQ(table_options({named, m.system, m.aida64}), table_options({m.tables, m.system, m.aida64})) << m.what;
    testing::internal::GetCapturedStdout();
  }
}

// The fields a source asks for besides the label are kept with an element of
// that source when the editor saves, and with no other.
TEST(SourceTable, TheStoreKeepsTheFieldsEachSourceAsksFor) {
  test::TempDir dir;
  const config::Paths paths = config::make_paths(dir.path(), dir.path());
  const platform::ErrorLog log;
  Json sensor = Json::array();
  std::set<std::string> asked;
  for (const SourceUnit* unit : source_units()) {
    Json element = {{"id", unit->name}, {"type", static_cast<int>(unit->type)}, {"label", "x"}, {"value", "0"},
                    {"width", 10}, {"height", 10}};
    for (const elements::FieldSpec& f : unit->fields) {
      element[f.key] = f.type == elements::FieldType::whole ? Json(7) : Json("given");
      asked.insert(f.key);
    }
    sensor.push_back(element);
  }
  ASSERT_FALSE(asked.empty());
  // Every source's element also carries the fields the others ask for.
  for (Json& element : sensor) {
    for (const std::string& key : asked) {
      if (!element.contains(key)) element[key] = "stray";
    }
  }
  const Json body = {{"panels", Json::array({{{"id", "p"}, {"name", "p"}, {"checked", true}, {"sensor", sensor}}})}};
  config::save_custom_panels(paths, Json::array(), body, 0, log);
  const Json saved = config::load_custom_panels(paths).at(0).at("sensor");
  ASSERT_EQ(saved.size(), source_units().size());
  for (std::size_t i = 0; i < saved.size(); ++i) {
    const SourceUnit& unit = *source_units()[i];
    std::set<std::string> own;
    for (const elements::FieldSpec& f : unit.fields) {
      own.insert(f.key);
      EXPECT_EQ(saved[i].value(f.key, Json()), f.type == elements::FieldType::whole ? Json(7) : Json("given"))
          << unit.name << " " << f.key;
    }
    for (const std::string& key : asked) {
      if (!own.contains(key)) {
        EXPECT_NE(saved[i].value(key, Json()), "stray") << unit.name << " " << key;
      }
    }
  }
}

}  // namespace
}  // namespace cs::sources
