#include "web/editor_catalogue.h"
#include "foundation/json_reader.h"

#include "foundation/console.h"
#include "foundation/json_values.h"
#include "foundation/text_trim.h"
#include "telemetry/aida64_parse.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

namespace cs::web {

namespace fs = std::filesystem;

namespace {

Json option(const std::string& label_name, const std::string& label, Json value, const std::string& label_name2,
            int type) {
  Json o = Json::object();
  o["label_name"] = label_name;
  o["label"] = label;
  o["value"] = std::move(value);
  o["label_name2"] = label_name2;
  o["type"] = type;
  return o;
}

void append(Json& to, const Json& from) {
  for (const Json& o : from) to.push_back(o);
}

bool is_blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

void process_node(const Json& node, const std::string& path, const std::string& display, const std::string& group,
                  Json& out) {
  for (auto& [key, value] : node.items()) {
    std::string here = path + "__" + key;
    if (value.is_number() || value.is_string()) {
      out.push_back(option(display, here, value, group, 3));
    } else if (value.is_object()) {
      process_node(value, here, display, group, out);
    }
  }
}

struct CurlBody {
  std::string data;
  std::size_t limit = 16u * 1024 * 1024;
};

size_t on_curl_data(char* ptr, size_t size, size_t nmemb, void* user) {
  auto* body = static_cast<CurlBody*>(user);
  if (body->data.size() + size * nmemb > body->limit) return 0;
  body->data.append(ptr, size * nmemb);
  return size * nmemb;
}

}  // namespace

Json date_options(const std::tm& t) {
  const std::string year = std::to_string(t.tm_year + 1900);
  const std::string mo = fmt::format("{:02d}", t.tm_mon + 1), d = fmt::format("{:02d}", t.tm_mday),
                    h = fmt::format("{:02d}", t.tm_hour), mi = fmt::format("{:02d}", t.tm_min),
                    s = fmt::format("{:02d}", t.tm_sec);
  Json out = Json::array();
  auto add = [&](const char* name, const char* label, Json value) { out.push_back(option(name, label, value, "", 1)); };
  add("year", "DATE_year", t.tm_year + 1900);
  add("month", "DATE_month", mo);
  add("day", "DATE_day", d);
  add("hour", "DATE_hour", h);
  add("minute", "DATE_minute", mi);
  add("second", "DATE_second", s);
  add("m月d日  h:m", "DATE_m_d_h_m_1", mo + "月" + d + "日  " + h + ":" + mi);
  add("m/d  h:m", "DATE_m_d_h_m_2", mo + "/" + d + "  " + h + ":" + mi);
  add("m月d日", "DATE_m_d_1", mo + "月" + d + "日");
  add("m-d", "DATE_m_d_2", mo + "-" + d);
  add("y年m月d日", "DATE_y_m_d_1", year + "年" + mo + "月" + d + "日");
  add("y-m-d", "DATE_y_m_d_2", year + "-" + mo + "-" + d);
  add("y/m/d", "DATE_y_m_d_3", year + "/" + mo + "/" + d);
  add("y m d", "DATE_y_m_d_4", year + " " + mo + " " + d);
  add("h:m:s", "DATE_h_m_s_1", h + ":" + mi + ":" + s);
  add("h时m分s秒", "DATE_h_m_s_2", h + "时" + mi + "分" + s + "秒");
  add("h m s", "DATE_h_m_s_3", h + " " + mi + " " + s);
  add("h时m分", "DATE_h_m_1", h + "时" + mi + "分");
  add("h : m", "DATE_h_m_2", h + " : " + mi);
  add("h:m", "DATE_h_m_3", h + ":" + mi);
  return out;
}

Json storage_options() {
  Json out = Json::array();
  auto block = [&](const char* kind, const char* table, int count) {
    for (const char* what : {"temperature", "used"}) {
      for (int i = 1; i <= count; ++i) {
        std::string name = fmt::format("{}{} {}", kind, i, std::string(what) == "temperature" ? "temp" : "used");
        std::string label = fmt::format("{}[{}]['{}']", table, i - 1, what);
        std::string value = fmt::format("{}.{}", std::string(what) == "temperature" ? 40 : 50, i);
        out.push_back(option(name, label, value, "", 2));
      }
    }
  };
  block("SSD", "storage_ssd", 5);
  block("HDD", "storage_hdd", 6);
  return out;
}

Json get_api_option() { return Json::array({option("GET API", "get_api", "NULL", "", 6)}); }

Json flat_key_options(const Json& table, platform::HostSystem system) {
  static const char* const kLinux[] = {"cpu_percent",     "cpu_temperature",         "gpu_core",
                                       "gpu_temperature", "motherboard_temperature", "net_ip_address"};
  static const char* const kWindows[] = {"cpu_percent", "cpu_temperature", "cpu_power",
                                         "gpu_core",    "gpu_temperature", "gpu_power",
                                         "motherboard_temperature", "net_ip_address"};
  Json out = Json::array();
  auto add = [&](const char* key) {
    if (!table.is_object() || !table.contains(key)) throw std::out_of_range(std::string("'") + key + "'");
    out.push_back(option(key, key, json_to_text(table[key]), "", 1));
  };
  if (system == platform::HostSystem::windows_host) {
    for (const char* key : kWindows) add(key);
  } else {
    for (const char* key : kLinux) add(key);
  }
  return out;
}

Json format_system_options(const Json& tree) {
  static const std::pair<const char*, const char*> groups[] = {{"Cpu", "CPU"},         {"GpuAmd", "GPU"},
                                                               {"Memory", "内存"},      {"Storage", "存储"},
                                                               {"Motherboard", "主板"}, {"Network", "网络"}};
  Json out = Json::array();
  if (!tree.is_object()) return out;
  for (const auto& [group, display] : groups) {
    auto it = tree.find(group);
    if (it == tree.end() || !it->is_object()) continue;
    for (auto& [device, subtree] : it->items()) {
      if (subtree.is_object()) process_node(subtree, device, display, group, out);
    }
  }
  return out;
}

Json format_temperature_data(const Json& system_info) {
  Json out = Json::array();
  if (!system_info.is_object()) return out;
  for (auto& [group, entries] : system_info.items()) {
    if (!entries.is_array()) continue;
    std::size_t index = 0;
    for (const Json& entry : entries) {
      std::string label = entry.contains("label") ? json_to_text(entry.at("label")) : "";
      if (is_blank(label)) label = std::to_string(index);
      out.push_back(option(group, label, entry.contains("current") ? entry.at("current") : Json(), group, 7));
      ++index;
    }
  }
  return out;
}

Json format_sensors_data(const Json& sensors) {
  Json out = Json::array();
  if (!sensors.is_object()) return out;
  for (auto& [chip, features] : sensors.items()) {
    if (!features.is_object()) continue;
    for (auto& [label, value] : features.items()) out.push_back(option("lm-sensors", chip + "__" + label, value, "", 8));
  }
  return out;
}

Json aida64_options(const platform::SharedMemoryBytes& block) {
  switch (block.state) {
    case platform::SharedMemoryState::Read:
      return telemetry::parse_aida64_data(block.bytes);
    case platform::SharedMemoryState::Failed:
      say("读取失败: " + block.error);
      return Json::array();
    case platform::SharedMemoryState::Absent:
      break;
  }
  return Json::array();
}

Json home_assistant_options(const std::string& ha_url, const std::string& ha_token, long connect_timeout_ms,
                            long read_timeout_ms) {
  Json out = Json::array();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    say("HTTP 未知错误：cannot start an HTTP client");
    return out;
  }
  std::string url = ha_url + "/api/states";
  std::string auth = "Authorization: Bearer " + ha_token;
  curl_slist* headers = curl_slist_append(nullptr, auth.c_str());
  headers = curl_slist_append(headers, "Content-Type: application/json");
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_guard(headers, curl_slist_free_all);
  CurlBody body;
  char error[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
  // No byte for read_timeout: the read has timed out.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, (read_timeout_ms + 999) / 1000));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_curl_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    double connect_time = 0;
    curl_easy_getinfo(c, CURLINFO_CONNECT_TIME, &connect_time);
    std::string text = error[0] ? error : curl_easy_strerror(rc);
    bool connect_failure = rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                           rc == CURLE_COULDNT_RESOLVE_PROXY ||
                           (rc == CURLE_OPERATION_TIMEDOUT && connect_time == 0);
    say((connect_failure ? "连接失败：" : "HTTP 未知错误：") + text);
    return out;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  try {
    Outcome<Json> parsed = read_json(body.data, kRemoteJson);
    if (!parsed) throw std::runtime_error(parsed.error());
    const Json& states = parsed.value();
    if (status >= 400) return out;
    if (!states.is_array()) throw std::runtime_error("the state list is not an array");
    for (const Json& entity : states) {
      std::string id = entity.at("entity_id").get<std::string>();
      if (id.rfind("sensor.", 0) != 0) continue;
      std::string friendly;
      if (entity.contains("attributes") && entity["attributes"].is_object() &&
          entity["attributes"].contains("friendly_name")) {
        friendly = json_to_text(entity["attributes"]["friendly_name"]);
      }
      std::string state = entity.contains("state") ? json_to_text(entity["state"]) : "0";
      out.push_back(option("HA - " + friendly, id, state, "", 5));
    }
  } catch (const std::exception& e) {
    say(std::string("HTTP 未知错误：") + e.what());
  }
  return out;
}

Json source_options(const telemetry::TelemetryTables& tables, platform::HostSystem system,
                    const platform::SharedMemoryBytes& aida64) {
  static const Json empty = Json::object();
  auto table = [](const JsonSnapshot& t) -> const Json& { return t ? *t : empty; };
  const bool windows = system == platform::HostSystem::windows_host;

  Json out = storage_options();
  append(out, get_api_option());
  try {
    const JsonSnapshot& flat = windows ? tables.system_info_win : tables.system_info_linux;
    if (!flat) throw std::out_of_range(std::string(windows ? "system_info_win" : "system_info_linux") + " is not collected yet");
    append(out, flat_key_options(*flat, system));
  } catch (const std::exception& e) {
    say(std::string("插入信息错误：") + e.what());
  }
  try {
    // The hardware-monitor tree and AIDA64 exist on Windows only, the sensor chips on Linux only.
    append(out, format_system_options(windows ? table(tables.libre_hardware_info) : empty));
    append(out, format_temperature_data(table(tables.system_info)));
    if (windows) {
      append(out, aida64_options(aida64));
    } else if (!table(tables.sensors_data).empty()) {
      append(out, format_sensors_data(table(tables.sensors_data)));
    }
  } catch (const std::exception& e) {
    say(std::string("获取系统信息错误：") + e.what());
  }
  return out;
}

Json build_catalogue(const telemetry::TelemetryStore& telemetry, platform::HostSystem host_system, const std::tm& local,
                     long connect_timeout_ms, long read_timeout_ms, const platform::SharedMemoryBytes& aida64) {
  telemetry::TelemetryTables tables = telemetry.snapshot_tables();
  std::string ha_url;
  std::string ha_token;
  {
    std::lock_guard lock(telemetry.mutex);
    ha_url = telemetry.ha_url;
    ha_token = telemetry.ha_token;
  }
  Json out = date_options(local);
  append(out, source_options(tables, host_system, aida64));
  if (!ha_url.empty() && !ha_token.empty()) {
    append(out, home_assistant_options(ha_url, ha_token, connect_timeout_ms, read_timeout_ms));
  }
  return out;
}

std::vector<std::string> get_available_fonts(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return names;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    const std::string ext = lower_ascii(entry.path().extension().string());
    if (ext == ".ttf" || ext == ".otf") names.push_back(entry.path().stem().string());
  }
  return names;
}

}  // namespace cs::web
