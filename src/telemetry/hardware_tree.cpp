#include "telemetry/hardware_tree.h"

#include "foundation/json_reader.h"

#include <stdexcept>

namespace cs::telemetry {
namespace {

// A refusal with the place in the line where it happened.
struct BadTree : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Walk {
  const HardwareTreeLimits& limits;
  std::size_t nodes = 0;
  std::size_t sensors = 0;

  const Json& member(const Json& object, const char* key, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) throw BadTree(where + " has no \"" + key + "\"");
    return *it;
  }

  std::string text(const Json& object, const char* key, const std::string& where) {
    const Json& v = member(object, key, where);
    if (!v.is_string()) throw BadTree(where + "." + key + " is not a string");
    return v.get<std::string>();
  }

  const Json& array(const Json& object, const char* key, const std::string& where) {
    const Json& v = member(object, key, where);
    if (!v.is_array()) throw BadTree(where + "." + key + " is not an array");
    return v;
  }

  HardwareSensor sensor(const Json& j, const std::string& where) {
    if (!j.is_object()) throw BadTree(where + " is not an object");
    if (++sensors > limits.max_sensors) {
      throw BadTree("more than " + std::to_string(limits.max_sensors) + " sensors");
    }
    HardwareSensor s{text(j, "type", where), text(j, "name", where), std::nullopt};
    const Json& v = member(j, "value", where);
    if (v.is_number()) {
      s.value = v.get<double>();
    } else if (!v.is_null()) {
      throw BadTree(where + ".value is neither a number nor null");
    }
    return s;
  }

  std::vector<HardwareNode> nodes_of(const Json& list, std::size_t depth, const std::string& where) {
    if (!list.empty() && depth > limits.max_depth) {
      throw BadTree("hardware nested deeper than " + std::to_string(limits.max_depth) + " levels");
    }
    std::vector<HardwareNode> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      out.push_back(node(list[i], depth, where + "[" + std::to_string(i) + "]"));
    }
    return out;
  }

  HardwareNode node(const Json& j, std::size_t depth, const std::string& where) {
    if (!j.is_object()) throw BadTree(where + " is not an object");
    if (++nodes > limits.max_nodes) throw BadTree("more than " + std::to_string(limits.max_nodes) + " hardware");
    HardwareNode n;
    n.group = text(j, "group", where);
    n.name = text(j, "name", where);
    n.identifier = text(j, "identifier", where);
    const Json& sensors_json = array(j, "sensors", where);
    n.sensors.reserve(sensors_json.size());
    for (std::size_t i = 0; i < sensors_json.size(); ++i) {
      n.sensors.push_back(sensor(sensors_json[i], where + ".sensors[" + std::to_string(i) + "]"));
    }
    n.sub = nodes_of(array(j, "sub", where), depth + 1, where + ".sub");
    return n;
  }
};

}  // namespace

Outcome<HardwareTree> read_hardware_tree(std::string_view line, const HardwareTreeLimits& limits) {
  // Each level of hardware is two levels of JSON (the node and its "sub"
  // list), and a sensor two more below its node; room for one level past the
  // limit, so that the walk can name it.
  Outcome<Json> parsed = read_json(line, JsonLimits{limits.max_bytes, 2 * limits.max_depth + 5});
  if (!parsed) return Outcome<HardwareTree>::failure("hardware tree: " + parsed.error());
  const Json& doc = parsed.value();
  if (!doc.is_object()) return Outcome<HardwareTree>::failure("hardware tree: the answer is not an object");
  HardwareTree tree;
  if (auto e = doc.find("error"); e != doc.end()) {
    if (!e->is_string()) return Outcome<HardwareTree>::failure("hardware tree: error is not a string");
    tree.error = e->get<std::string>();
  }
  auto list = doc.find("hardware");
  if (list == doc.end()) {
    // An answer that is only an error: the request failed as a whole.
    return Outcome<HardwareTree>::failure(tree.error.empty() ? "hardware tree: the answer has no \"hardware\""
                                                             : tree.error);
  }
  if (!list->is_array()) return Outcome<HardwareTree>::failure("hardware tree: hardware is not an array");
  try {
    Walk walk{limits};
    tree.hardware = walk.nodes_of(*list, 1, "hardware");
  } catch (const BadTree& e) {
    return Outcome<HardwareTree>::failure(std::string("hardware tree: ") + e.what());
  }
  return Outcome<HardwareTree>::success(std::move(tree));
}

}  // namespace cs::telemetry
