#include "web/metrics_page.h"

#include "foundation/value_text.h"
#include "web/metrics_text.h"

#include <cmath>
#include <optional>
#include <set>
#include <string_view>

namespace cs::web {

namespace {

const Json& table_or_null(const JsonSnapshot& snapshot) {
  static const Json kNull;
  return snapshot ? *snapshot : kNull;
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A reading as a number: JSON numbers, and texts that hold one (the GPU load is
// kept as "12.34"). Booleans, other texts and non-finite values are missing.
std::optional<double> reading(const Json* value) {
  if (value == nullptr) return std::nullopt;
  std::optional<double> number;
  if (value->is_number()) number = value->get<double>();
  if (value->is_string()) number = parse_float(value->get_ref<const std::string&>());
  if (number && !std::isfinite(*number)) number.reset();
  return number;
}

MetricFamily make_family(std::string_view name, MetricType type, std::string_view help) {
  MetricFamily f;
  f.name = name;
  f.type = type;
  f.help = help;
  return f;
}

void add_reading(MetricFamily& family, const Json* value, std::initializer_list<MetricLabel> labels = {}) {
  if (std::optional<double> v = reading(value)) add_sample(family, "", labels, *v);
}

struct MachineFamilies {
  MetricFamily cpu_usage = make_family("casescreen_cpu_usage_percent", MetricType::gauge, "CPU load over the last sample, percent.");
  MetricFamily cpu_temperature = make_family("casescreen_cpu_temperature_celsius", MetricType::gauge, "CPU temperature, degrees Celsius.");
  MetricFamily gpu_usage = make_family("casescreen_gpu_usage_percent", MetricType::gauge, "GPU load, percent.");
  MetricFamily gpu_temperature = make_family("casescreen_gpu_temperature_celsius", MetricType::gauge, "GPU temperature, degrees Celsius.");
  MetricFamily memory_usage = make_family("casescreen_memory_usage_percent", MetricType::gauge, "Share of the memory in use, percent.");
  MetricFamily network_receive = make_family("casescreen_network_receive_bytes_per_second", MetricType::gauge,
                               "Bytes received per second, by network interface.");
  MetricFamily network_transmit = make_family("casescreen_network_transmit_bytes_per_second", MetricType::gauge,
                                "Bytes sent per second, by network interface.");
  MetricFamily disk_temperature = make_family("casescreen_disk_temperature_celsius", MetricType::gauge,
                                "Drive temperature as its SMART data reports it, degrees Celsius.");
  MetricFamily disk_used = make_family("casescreen_disk_used_percent", MetricType::gauge,
                         "Share of the drive's mounted file systems in use, percent.");
  MetricFamily sensor = make_family("casescreen_sensor_value", MetricType::gauge,
                      "Reading of a hardware sensor, in the unit its chip gives (degrees Celsius, RPM, volts, ...).");
};

void add_flat_values(MachineFamilies& f, const Json& flat) {
  add_reading(f.cpu_usage, member(flat, "cpu_percent"));
  add_reading(f.cpu_temperature, member(flat, "cpu_temperature"));
  add_reading(f.gpu_usage, member(flat, "gpu_core"));
  add_reading(f.gpu_temperature, member(flat, "gpu_temperature"));
  add_reading(f.memory_usage, member(flat, "memory_usage"));
}

// A drive listed twice is shown once: a scrape with two samples of one
// series is refused whole.
void add_disks(MachineFamilies& f, const Json& list, std::set<std::string>& seen) {
  if (!list.is_array()) return;
  for (const Json& disk : list) {
    const Json* device = member(disk, "device");
    if (device == nullptr || !device->is_string()) continue;
    const std::string& name = device->get_ref<const std::string&>();
    if (!seen.insert(name).second) continue;
    add_reading(f.disk_temperature, member(disk, "temperature"), {{"disk", name}});
    add_reading(f.disk_used, member(disk, "used"), {{"disk", name}});
  }
}

// Linux: the collector's per-interface rates, interface -> {receive, transmit}.
void add_linux_network(MachineFamilies& f, const Json& rates) {
  if (!rates.is_object()) return;
  for (const auto& [name, rate] : rates.items()) {
    add_reading(f.network_receive, member(rate, "receive"), {{"interface", name}});
    add_reading(f.network_transmit, member(rate, "transmit"), {{"interface", name}});
  }
}

// Linux: chip -> feature label -> value.
void add_sensor_chips(MachineFamilies& f, const Json& chips) {
  if (!chips.is_object()) return;
  for (const auto& [chip, features] : chips.items()) {
    if (!features.is_object()) continue;
    for (const auto& [label, value] : features.items()) add_reading(f.sensor, &value, {{"chip", chip}, {"sensor", label}});
  }
}

// Windows: the hardware tree, group -> hardware -> sensor type -> sensor -> value.
// Its network adapters carry their own speeds; every other number is a sensor
// of its hardware, named by its type and name.
void add_hardware_tree(MachineFamilies& f, const Json& tree) {
  if (!tree.is_object()) return;
  for (const auto& [group, hardware_list] : tree.items()) {
    if (!hardware_list.is_object()) continue;
    for (const auto& [hardware, types] : hardware_list.items()) {
      if (!types.is_object()) continue;
      for (const auto& [type, sensors] : types.items()) {
        if (!sensors.is_object()) continue;
        for (const auto& [name, value] : sensors.items()) {
          if (group == "Network" && name == "Download Speed") {
            add_reading(f.network_receive, &value, {{"interface", hardware}});
          } else if (group == "Network" && name == "Upload Speed") {
            add_reading(f.network_transmit, &value, {{"interface", hardware}});
          } else {
            add_reading(f.sensor, &value, {{"chip", hardware}, {"sensor", type + " " + name}});
          }
        }
      }
    }
  }
}

void add_histogram(MetricFamily& family, const DurationHistogram& histogram) {
  const HistogramReading r = read_histogram(histogram);
  for (std::size_t i = 0; i < histogram.bounds.size(); ++i) {
    const std::string bound = sample_value_text(histogram.bounds[i]);
    add_sample(family, "_bucket", {{"le", bound}}, r.cumulative[i]);
  }
  add_sample(family, "_bucket", {{"le", "+Inf"}}, r.count);
  add_sample(family, "_sum", {}, r.sum_seconds);
  add_sample(family, "_count", {}, r.count);
}

std::string health_text(const ServiceCounters& c) {
  MetricFamily connected = make_family("casescreen_screen_connected", MetricType::gauge,
                         "1 while the case screen is linked, 0 while it is not.");
  add_sample(connected, "", {}, static_cast<std::uint64_t>(c.screen_connected.load() ? 1 : 0));
  MetricFamily frames = make_family("casescreen_frames_sent_total", MetricType::counter, "Frames sent to the case screen.");
  add_sample(frames, "", {}, c.frames_sent.load());
  MetricFamily bytes = make_family("casescreen_frame_bytes_sent_total", MetricType::counter,
                     "Bytes of frames sent to the case screen (only changed blocks are resent).");
  add_sample(bytes, "", {}, c.frame_bytes_sent.load());
  MetricFamily reconnects = make_family("casescreen_screen_reconnects_total", MetricType::counter,
                          "Connections to the case screen after the first one.");
  add_sample(reconnects, "", {}, c.screen_reconnects.load());
  MetricFamily ticks = make_family("casescreen_tick_duration_seconds", MetricType::histogram,
                     "Time the display loop took to draw and send one frame.");
  add_histogram(ticks, c.tick_duration);
  MetricFamily cycles = make_family("casescreen_collector_cycle_duration_seconds", MetricType::histogram,
                      "Time of one telemetry collector cycle, its one-second CPU sample included.");
  add_histogram(cycles, c.collector_cycle_duration);
  MetricFamily requests = make_family("casescreen_web_requests_total", MetricType::counter,
                        "Requests the web server answered, by status code.");
  for (int code = StatusCounts::kFirst; code <= StatusCounts::kLast; ++code) {
    const std::uint64_t n = c.web_requests.by_code[static_cast<std::size_t>(code - StatusCounts::kFirst)].load();
    if (n > 0) add_sample(requests, "", {{"code", std::to_string(code)}}, n);
  }
  MetricFamily mqtt = make_family("casescreen_mqtt_connected", MetricType::gauge,
                    "1 while the MQTT client is connected to its broker, 0 otherwise.");
  add_sample(mqtt, "", {}, static_cast<std::uint64_t>(c.mqtt_connected.load() ? 1 : 0));

  std::string out;
  for (const MetricFamily* family : {&connected, &frames, &bytes, &reconnects, &ticks, &cycles, &requests, &mqtt}) {
    write_family(out, *family);
  }
  return out;
}

}  // namespace

std::string render_metrics(const telemetry::TelemetryTables& tables, platform::HostSystem host,
                           const ServiceCounters& counters) {
  MachineFamilies f;
  const bool windows = host == platform::HostSystem::windows_host;
  add_flat_values(f, table_or_null(windows ? tables.system_info_win : tables.system_info_linux));
  if (windows) {
    add_hardware_tree(f, table_or_null(tables.libre_hardware_info));
  } else {
    add_linux_network(f, table_or_null(tables.network_rates));
    add_sensor_chips(f, table_or_null(tables.sensors_data));
  }
  std::set<std::string> disks;
  add_disks(f, table_or_null(tables.storage_ssd), disks);
  add_disks(f, table_or_null(tables.storage_hdd), disks);

  std::string out;
  for (const MetricFamily* family :
       {&f.cpu_usage, &f.cpu_temperature, &f.gpu_usage, &f.gpu_temperature, &f.memory_usage, &f.network_receive,
        &f.network_transmit, &f.disk_temperature, &f.disk_used, &f.sensor}) {
    write_family(out, *family);
  }
  out += health_text(counters);
  return out;
}

}  // namespace cs::web
