#include "config/panel_store.h"

#include "foundation/console.h"
#include "platform/error_log.h"
#include "config/config_store.h"
#include "config/data_url.h"
#include "config/element_kinds.h"
#include "elements/element_kind.h"
#include "elements/element_record.h"
#include "foundation/file_names.h"
#include "foundation/file_read.h"
#include "foundation/json_reader.h"
#include "foundation/json_values.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>

namespace cs::config {

namespace fs = std::filesystem;

namespace {

std::string random_hex(std::size_t bytes) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// The member when present, otherwise the fallback.
const Json& member_or(const Json& object, const char* key, const Json& fallback) {
  auto it = object.find(key);
  return it == object.end() ? fallback : *it;
}

long long int_or(const Json& object, const char* key, long long fallback) {
  auto it = object.find(key);
  return it == object.end() ? fallback : json_to_int(*it);
}

// The one element normaliser, for records read from the store and sent by
// the editor alike: an editor's save keeps the fields of an HTTP JSON source
// only for that source; a stored record has them filled in.
Json normalise_element(const Json& e, elements::Origin origin) {
  const bool sent = origin == elements::Origin::sent;
  const std::string id = e.contains("id") ? json_to_text(e["id"]) : random_hex_id();
  const bool source_fields = !sent || value_source(Json(int_or(e, "type", 0))) == ValueSource::http_json;
  return elements::normalise_element(e, origin, id, source_fields);
}

Json normalise_panel(const Json& p) {
  if (!p.is_object()) throw ValueTypeError("a panel is not an object");
  Json out = Json::object();
  out["id"] = p.contains("id") ? json_to_text(p["id"]) : random_hex_id();
  out["name"] = member_or(p, "name", "未命名面板");
  out["checked"] = member_or(p, "checked", false);
  out["type"] = int_or(p, "type", 6);
  out["img"] = member_or(p, "img", "");
  Json sensor = Json::array();
  if (auto it = p.find("sensor"); it != p.end()) {
    if (!it->is_array()) throw ValueTypeError("the elements of a panel are not a list");
    for (const Json& e : *it) sensor.push_back(normalise_element(e, elements::Origin::stored));
  }
  out["sensor"] = std::move(sensor);
  return out;
}

bool has_all(const Json& object, std::initializer_list<const char*> keys) {
  if (!object.is_object()) return false;
  for (const char* k : keys) {
    if (!object.contains(k)) return false;
  }
  return true;
}

// A background sent as a data URL, stored under a name of its own. Returns
// the file name; throws on any failure (the caller prints it and goes on).
std::string store_background(const Paths& paths, const std::string& panel_id, const std::string& data_url) {
  const std::string name = store_data_url_picture(paths.picture_dir, panel_id, data_url);
  say("成功保存图片到 " + name);
  return name;
}

// An element picture, named after the element, its place after the record's
// own (a row of a list of pictures) and the time; failures fail the whole save.
std::string store_element_picture(const Paths& paths, const std::string& element_id, std::size_t place,
                                  const std::string& data_url, std::time_t now) {
  const std::string stem = place == 0 ? element_id : element_id + "_" + std::to_string(place);
  return store_data_url_picture(paths.picture_dir, stem + "_" + std::to_string(static_cast<long long>(now)), data_url);
}

// The element as the store keeps it, with every picture sent as a data URL
// (in `picData` beside the `pic` it replaces) written to a file.
Json build_element(const Paths& paths, const Json& e, std::time_t now) {
  Json out = normalise_element(e, elements::Origin::sent);
  const elements::PicturePlaces places = elements::picture_places(out);
  for (std::size_t place = 0; place < places.size(); ++place) {
    if (!e.contains(places[place]) || !out.contains(places[place])) continue;
    const Json& sent = e.at(places[place]);
    Json& kept = out.at(places[place]);
    if (!sent.is_object() || !kept.is_object()) continue;
    auto it = sent.find("picData");
    if (it == sent.end() || !json_truthy(*it)) continue;
    if (!it->is_string()) throw std::runtime_error("picData is not text");
    const std::string& data_url = it->get_ref<const std::string&>();
    if (data_url.find(',') != std::string::npos) {
      kept["pic"] = store_element_picture(paths, out["id"].get<std::string>(), place, data_url, now);
    }
  }
  return out;
}

}  // namespace

std::string random_hex_id() { return random_hex(16); }

std::string random_uuid() {
  std::string h = random_hex(16);
  h[12] = '4';                                   // version 4
  h[16] = "89ab"[std::stoi(h.substr(16, 1), nullptr, 16) & 3];  // RFC 4122 variant
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

Outcome<Json> read_custom_panels(const Paths& paths) {
  std::error_code ec;
  if (!fs::exists(paths.custom_panels_file, ec)) return Outcome<Json>::success(Json::array());
  Outcome<Json> read = read_json_file(paths.custom_panels_file, kPanelsJson);
  if (!read) return read;
  const Json& stored = read.value();
  if (!stored.is_array()) return Outcome<Json>::failure("custom_panels.json is not a list of panels");
  Json out = Json::array();
  for (const Json& p : stored) {
    try {
      out.push_back(normalise_panel(p));
    } catch (const std::exception& e) {  // a value that does not convert
      return Outcome<Json>::failure(e.what());
    }
  }
  return Outcome<Json>::success(std::move(out));
}

Json load_custom_panels(const Paths& paths) {
  Outcome<Json> read = read_custom_panels(paths);
  if (read) return read.take();
  say("Error loading panels: " + read.error());
  return Json::array();
}

Json salvage_custom_panels(const Paths& paths) {
  Json out = Json::array();
  Outcome<std::string> text = read_file(paths.custom_panels_file, kPanelsJson.max_bytes);
  if (!text) return out;
  Outcome<Json> prefix = read_json_prefix(text.value(), kPanelsJson);
  if (!prefix || !prefix.value().is_array()) return out;
  for (const Json& p : prefix.value()) {
    try {
      out.push_back(normalise_panel(p));
    } catch (const std::exception&) {  // a value that does not convert
      break;
    }
  }
  return out;
}

std::string stored_panel_fault(const Json& panel) {
  try {
    normalise_panel(panel);
    return {};
  } catch (const std::exception& e) {  // a value that does not convert
    return e.what();
  }
}

std::set<std::string> collect_images(const Json& panels) {
  std::set<std::string> names;
  if (!panels.is_array()) return names;
  for (const Json& p : panels) {
    if (!p.is_object()) continue;
    if (auto it = p.find("img"); it != p.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      names.insert(it->get<std::string>());
    }
    auto sensor = p.find("sensor");
    if (sensor == p.end() || !sensor->is_array()) continue;
    for (const Json& e : *sensor) {
      for (std::string& name : elements::picture_names(e)) names.insert(std::move(name));
    }
  }
  return names;
}

void write_custom_panels(const Paths& paths, const Json& panels) {
  platform::write_file_atomic(paths.custom_panels_file, config_text(panels), 0644);
}

PanelSaveResult save_custom_panels(const Paths& paths, const Json& old_panels, const Json& request,
                                   std::time_t now, const platform::ErrorLog& log) {
  if (!request.is_object() || !request.contains("panels")) throw std::runtime_error("the request has no 'panels'");
  const Json& sent = request.at("panels");
  if (!sent.is_array()) throw std::runtime_error("'panels' is not a list");

  PanelSaveResult result;
  Json panels = Json::array();
  for (const Json& p : sent) {
    if (!has_all(p, {"id", "name", "checked", "sensor"})) continue;
    Json panel = Json::object();
    std::string id = json_to_text(p["id"]);
    panel["id"] = id;
    panel["name"] = json_to_text(p["name"]);
    panel["type"] = 6;
    panel["checked"] = json_truthy(p["checked"]);
    panel["img"] = p.contains("img") ? json_to_text(p["img"]) : std::string();
    panel["sensor"] = Json::array();
    fs::create_directories(paths.picture_dir);
    if (auto it = p.find("imgData"); it != p.end() && json_truthy(*it)) {
      say("开始处理面板 " + id + " 的图片数据");
      const auto not_saved = [&](const std::string& why) {
        say("图片保存失败: " + why);
        log.write("background picture of panel " + id + " not saved", why);
      };
      if (!it->is_string()) {
        not_saved("imgData is not text");
      } else {
        try {
          panel["img"] = store_background(paths, id, it->get<std::string>());
        } catch (const std::exception& e) {  // a data URL that does not decode, a file that cannot be written
          not_saved(e.what());
        }
      }
    }
    if (!p["sensor"].is_array()) throw std::runtime_error("'sensor' of panel " + id + " is not a list");
    for (const Json& e : p["sensor"]) {
      if (!has_all(e, {"id", "label", "value"})) continue;
      panel["sensor"].push_back(build_element(paths, e, now));
      ++result.saved_children;
    }
    panels.push_back(std::move(panel));
    ++result.saved_parents;
  }

  write_custom_panels(paths, panels);

  // Pictures of the built-in panels are copied into the same folder at start;
  // they are never the store's to delete. Without a readable configuration
  // nothing is deleted.
  Outcome<Json> config = read_json_file(paths.config_file, kConfigJson);
  if (!config || !config.value().is_object()) return result;
  std::set<std::string> now_used = collect_images(panels);
  if (auto diy = config.value().find("diy"); diy != config.value().end()) now_used.merge(collect_images(*diy));
  for (const std::string& name : collect_images(old_panels)) {
    if (now_used.count(name) || !plain_file_name(name)) continue;
    std::error_code ec;
    fs::path file = paths.picture_dir / name;
    if (fs::exists(file, ec) && fs::remove(file, ec)) say("删除废弃图片: " + name);
  }
  return result;
}

}  // namespace cs::config
