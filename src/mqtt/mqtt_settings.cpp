#include "mqtt/mqtt_settings.h"

#include <cctype>

namespace cs::mqtt {

namespace {

std::string text_member(const Json& object, const char* key, const std::string& fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool flag_member(const Json& object, const char* key, bool fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

int whole_member(const Json& object, const char* key, int fallback, int min, int max) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return fallback;
  const long long n = it->get<long long>();
  return n >= min && n <= max ? static_cast<int>(n) : fallback;
}

}  // namespace

MqttSettings mqtt_settings(const Json& setup) {
  MqttSettings s;
  if (!setup.is_object()) return s;
  auto it = setup.find("mqtt");
  if (it == setup.end() || !it->is_object()) return s;
  const Json& m = *it;
  s.enabled = flag_member(m, "enabled", s.enabled);
  s.host = text_member(m, "host", s.host);
  s.port = whole_member(m, "port", s.port, 1, 65535);
  s.username = text_member(m, "username", s.username);
  s.password = text_member(m, "password", s.password);
  s.tls = flag_member(m, "tls", s.tls);
  s.discovery_prefix = text_member(m, "discovery_prefix", s.discovery_prefix);
  s.base_topic = text_member(m, "base_topic", s.base_topic);
  s.interval = whole_member(m, "interval", s.interval, kMinInterval, kMaxInterval);
  return s;
}

Json mqtt_settings_json(const MqttSettings& s) {
  return Json{{"enabled", s.enabled},   {"host", s.host},
              {"port", s.port},         {"username", s.username},
              {"password", s.password}, {"tls", s.tls},
              {"discovery_prefix", s.discovery_prefix}, {"base_topic", s.base_topic},
              {"interval", s.interval}};
}

std::string topic_level(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '_' || c == '-') {
      out += static_cast<char>(std::tolower(c));
    } else {
      out += '_';
    }
  }
  return out.empty() ? std::string("machine") : out;
}

std::string effective_base_topic(const MqttSettings& settings, const std::string& machine_name) {
  return settings.base_topic.empty() ? "casescreen/" + topic_level(machine_name) : settings.base_topic;
}

std::string topic_prefix_problem(const std::string& topic) {
  if (topic.empty()) return "empty";
  if (topic.find_first_of("+#") != std::string::npos) return "a wildcard (+ or #) in '" + topic + "'";
  if (topic.front() == '/' || topic.back() == '/') return "a leading or trailing '/' in '" + topic + "'";
  if (topic.size() > 200) return "longer than 200 characters";
  return "";
}

}  // namespace cs::mqtt
