#include "telemetry/aida64_parse.h"

#include "foundation/console.h"
#include "foundation/text_trim.h"
#include "foundation/utf8_clean.h"

#include <pugixml.hpp>

#include <exception>
#include <optional>
#include <string>

namespace cs::telemetry {

namespace {

constexpr std::string_view kRootOpen = "<root>";
constexpr std::string_view kRootClose = "</root>";

// A parsed run of sensor elements under one root, or why it did not parse.
struct SensorDocument {
  pugi::xml_document doc;
  std::optional<std::string> error;
};

// Wraps the text in a root element and parses it. The parser expands only the
// predefined and numeric character references, never entities of a document
// type, and the text is at most kAida64ReadSize bytes, so the tree stays small.
void parse_sensors(std::string_view text, SensorDocument& out) {
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    out.error = "invalid character NUL (offset " + std::to_string(nul) + ")";
    return;
  }
  std::string wrapped;
  wrapped.reserve(kRootOpen.size() + text.size() + kRootClose.size());
  wrapped.append(kRootOpen).append(text).append(kRootClose);
  const pugi::xml_parse_result result =
      out.doc.load_buffer(wrapped.data(), wrapped.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!result) {
    const auto offset = result.offset > static_cast<std::ptrdiff_t>(kRootOpen.size())
                            ? result.offset - static_cast<std::ptrdiff_t>(kRootOpen.size())
                            : 0;
    out.error = std::string(result.description()) + " (offset " + std::to_string(offset) + ")";
  }
}

// The trimmed text that a child element starts with (the character data and
// CDATA sections before its first element); empty when there is no such child.
std::string child_text(const pugi::xml_node& sensor, const char* name) {
  std::string text;
  for (pugi::xml_node n = sensor.child(name).first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) break;
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) text += n.value();
  }
  return trim_blanks(text);
}

}  // namespace

std::string aida64_text(std::string_view raw) {
  std::string text = drop_invalid_utf8(raw.substr(0, kAida64ReadSize));
  const std::size_t first = text.find_first_not_of('\0');
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of('\0');
  return text.substr(first, last - first + 1);
}

Json parse_aida64_data2(std::string_view raw, RepeatFilter& notices) {
  try {
    const std::string text = aida64_text(raw);
    if (text.empty()) return Json::object();
    SensorDocument parsed;
    parse_sensors(text, parsed);
    if (parsed.error) {
      notices.say("XML解析错误: " + *parsed.error);
      return Json::object();
    }
    Json sensors = Json::object();
    for (const pugi::xml_node& sensor : parsed.doc.document_element().children()) {
      if (sensor.type() != pugi::node_element) continue;
      std::string id = child_text(sensor, "id");
      std::string label = child_text(sensor, "label");
      std::string value = child_text(sensor, "value");
      if (id.empty() || label.empty() || value.empty()) continue;
      sensors[id] = Json{{"label", std::move(label)}, {"value", std::move(value)}};
    }
    return sensors;
  } catch (const std::exception& e) {
    notices.say(std::string("未知错误: ") + e.what());
    return Json::object();
  }
}

Json format_output(std::string_view fragment) {
  SensorDocument parsed;
  parse_sensors(fragment, parsed);
  if (parsed.error) {
    say("XML解析错误，数据格式异常");
    return Json::array();
  }
  Json options = Json::array();
  for (const pugi::xml_node& sensor : parsed.doc.document_element().children()) {
    if (sensor.type() != pugi::node_element) continue;
    options.push_back(Json{{"label_name", "AIDA64"},
                           {"label", child_text(sensor, "label")},
                           {"value", child_text(sensor, "value")},
                           {"label_name2", child_text(sensor, "id")},
                           {"type", 4}});
  }
  return options;
}

Json parse_aida64_data(std::string_view raw) {
  try {
    return format_output(aida64_text(raw));
  } catch (const std::exception& e) {
    say(std::string("读取失败: ") + e.what());
    return Json::array();
  }
}

}  // namespace cs::telemetry
