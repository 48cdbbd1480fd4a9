// The hardware-monitor tree (Windows): labels such as Cpu['device']['Load']['CPU Total'].
#include "sources/catalogue.h"
#include "sources/source_parts.h"
#include "sources/source_unit.h"

#include "foundation/text_trim.h"

#include <cctype>

namespace cs::sources {
namespace hardware_monitor_source {

// A label that does not parse is 0.0 and is parsed again at its next use.
Value resolve(const Json& element, ResolveInputs& in) {
  if (!on_windows(in.system)) return 0;
  const std::string label = label_text(elements::field(element, "label"));
  const std::vector<std::string>* keys = in.caches.hardware.find(label);
  std::vector<std::string> parsed;
  if (keys == nullptr) {
    try {
      parsed = parse_hardware_label(label);
    } catch (const LabelError&) {
      return 0.0;
    }
    std::size_t bytes = kLruEntryOverhead + sizeof(parsed) + label.size();
    for (const std::string& k : parsed) bytes += sizeof(std::string) + k.size();
    in.caches.hardware.put(label, parsed, bytes);
    keys = &parsed;
  }
  return get_hardware_value(table_or_null(in.tables.libre_hardware_info), *keys);
}

void process_node(const Json& node, const std::string& path, const std::string& display, const std::string& group,
                  Json& out) {
  for (auto& [key, value] : node.items()) {
    std::string here = path + "__" + key;
    if (value.is_number() || value.is_string()) {
      out.push_back(option(display, here, value, group, config::ValueSource::hardware_monitor));
    } else if (value.is_object()) {
      process_node(value, here, display, group, out);
    }
  }
}

constexpr TableMember kOptionTables[] = {&telemetry::TelemetryTables::libre_hardware_info};

// The tree exists on Windows only.
Json table_options(const CatalogueTables& in) {
  static const Json empty = Json::object();
  return format_system_options(on_windows(in.system) && in.tables.libre_hardware_info ? *in.tables.libre_hardware_info
                                                                                        : empty);
}

}  // namespace hardware_monitor_source

std::vector<std::string> parse_hardware_label(std::string_view label) {
  std::vector<std::string> keys;
  std::size_t i = 0;
  while (i < label.size()) {
    const char c = label[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = label.find(c, i + 1);
      if (end == std::string_view::npos) {  // an unpaired quote is punctuation
        ++i;
        continue;
      }
      std::string_view inside = trim_view(label.substr(i + 1, end - i - 1));
      if (inside.empty()) throw LabelError("标签解析错误: 空引号键");
      keys.emplace_back(inside);
      i = end + 1;
    } else if (is_word_byte(c)) {
      std::size_t end = i;
      while (end < label.size() && is_word_byte(label[end])) ++end;
      std::string_view word = label.substr(i, end - i);
      if (std::isdigit(static_cast<unsigned char>(word[0]))) {
        throw LabelError("标签解析错误: 无效键名格式: " + std::string(word));
      }
      keys.emplace_back(word);
      i = end;
    } else {
      ++i;
    }
  }
  if (keys.empty()) throw LabelError("标签解析错误: 无效标签格式");
  return keys;
}

Json get_hardware_value(const Json& tree, const std::vector<std::string>& keys) {
  const Json* cur = &tree;
  for (const auto& k : keys) {
    if (!cur->is_object() || !cur->contains(k)) return 0.0;
    cur = &cur->at(k);
  }
  return *cur;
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
      if (subtree.is_object()) hardware_monitor_source::process_node(subtree, device, display, group, out);
    }
  }
  return out;
}

extern const SourceUnit hardware_monitor_source_unit{
    .type = config::ValueSource::hardware_monitor,
    .name = "hardware_monitor",
    .resolve = hardware_monitor_source::resolve,
    .table_options = hardware_monitor_source::table_options,
    .option_tables = hardware_monitor_source::kOptionTables,
    .group = OptionGroup::system_tables,
};

}  // namespace cs::sources
