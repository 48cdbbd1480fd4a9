#include "config/config_store.h"

#include "foundation/console.h"
#include "foundation/file_read.h"
#include "foundation/json_reader.h"
#include "foundation/json_values.h"
#include "config/config_repair.h"
#include "config/damaged_copies.h"
#include "config/label_rewrite.h"
#include "config/panel_store.h"

#include <sodium.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace cs::config {

namespace fs = std::filesystem;

Json default_config(const std::string& initial_password) {
  Json config = Json::object();
  config["credentials"] = Json{{"username", "admin"}, {"password", initial_password}};
  Json setup = Json::object();
  setup["type"] = 1;
  setup["offDisplay"] = true;
  setup["controlParams"] = true;
  setup["controlDiskTemp"] = true;
  setup["language"] = 0;
  setup["switchTime"] = "5";
  setup["operationMode"] = 0;
  setup["theme"] = 0;
  setup["customPanel"] = false;
  setup["diskUpdate"] = 300;
  setup["ha_url"] = "";
  setup["ha_token"] = "";
  setup["refresh"] = 1;
  config["setup"] = std::move(setup);
  return config;
}

std::string config_text(const Json& value) { return value.dump(2, ' ', false); }

Json mianban_for(long long theme, bool params, bool disk_temp) {
  Json list = Json::array();
  if (params) list.push_back(2 * theme + 1);
  if (disk_temp) list.push_back(2 * theme + 2);
  return list;
}


namespace {

void ensure_sodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

bool only_white_space(const std::string& text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

// The console line that tells of a kept copy and what stands in for the file.
std::string damage_line(const DamageNotice& notice) {
  if (notice.file == StoredFile::panels) {
    return "custom_panels错误: " + notice.problem + "，原文件已另存为 " + notice.copy_name +
           "，编辑器显示最后一份完好的面板列表";
  }
  std::string line = "配置文件错误: " + notice.problem + "，恢复默认配置... 原文件已另存为 " + notice.copy_name;
  if (notice.recovered.empty()) return line + "，未能找回 credentials 和 setup";
  line += "，保留了";
  const char* separator = " ";
  for (const RecoveredPart& part : notice.recovered) {
    line += separator + part.key +
            (part.from == Recovery::intact_part ? "（取自原文件完好的部分）" : "（取自最后一次读到的完好配置）");
    separator = "、";
  }
  return line;
}

// The checked panels of a custom panels file as the display loop shows them,
// their grouped labels rewritten. A fault ends the list where it was found.
struct ShownPanels {
  Json panels = Json::array();
  std::optional<std::string> fault;  // none: the whole file
};

ShownPanels shown_panels(Json panels) {
  ShownPanels out;
  const auto fault = [&out](std::string why) {
    out.fault = std::move(why);
    return std::move(out);
  };
  if (!panels.is_array()) return fault("custom_panels.json is not a list of panels");
  try {
    for (Json& panel : panels) {
      if (!panel.is_object()) return fault("a custom panel is not an object");
      if (!json_truthy(panel.value("checked", Json(false)))) continue;
      if (panel.contains("sensor")) {
        Json& sensor = panel["sensor"];
        if (!sensor.is_array()) return fault("the elements of a custom panel are not a list");
        for (Json& element : sensor) {
          if (!element.is_object()) return fault("a custom element is not an object");
          auto group = element.find("label_name2");
          if (group == element.end() || !group->is_string() || group->get_ref<const std::string&>().empty()) {
            continue;
          }
          const Json& label = element.at("label");
          if (!label.is_string()) return fault("a custom element's label is not text");
          element["label"] = rewrite_label(group->get<std::string>(), label.get<std::string>());
        }
      }
      out.panels.push_back(std::move(panel));
    }
  } catch (const std::exception& e) {  // a grouped element without a label, a label that cannot be rewritten
    return fault(e.what());
  }
  return out;
}

}  // namespace

std::string hash_password(const std::string& password) {
  ensure_sodium();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw std::runtime_error("password hashing ran out of memory");
  }
  return std::string(out);
}

bool is_password_hash(const std::string& stored) {
  return stored.rfind(crypto_pwhash_argon2id_STRPREFIX, 0) == 0;
}

bool verify_password(const std::string& stored, const std::string& password) {
  ensure_sodium();
  if (is_password_hash(stored)) {
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
  }
  // A plain password from the shipped configuration or a hand edit.
  return stored.size() == password.size() &&
         (stored.empty() || sodium_memcmp(stored.data(), password.data(), stored.size()) == 0);
}

void ConfigWriterLock::lock() {
  mutex_.lock();
  if (depth_++ == 0) file_.emplace(lock_file_);
}

void ConfigWriterLock::unlock() {
  if (--depth_ == 0) file_.reset();
  mutex_.unlock();
}

ConfigStore::ConfigStore(const Paths& paths, std::string initial_password)
    : paths_(paths),
      initial_password_(std::move(initial_password)),
      config_writer_(paths.config_file.parent_path() / ("." + paths.config_file.filename().string() + ".lock")) {}

void ConfigStore::write_config(Json config) {
  if (config.is_object() && config.contains("credentials") && config["credentials"].is_object()) {
    Json& creds = config["credentials"];
    if (creds.contains("password") && creds["password"].is_string() &&
        !is_password_hash(creds["password"].get<std::string>())) {
      creds["password"] = hash_password(creds["password"].get<std::string>());
    }
  }
  platform::write_file_atomic(paths_.config_file, config_text(config), 0600);
  page_config_.written();
}

Json ConfigStore::get_config() {
  // A read that must create or repair the file writes it, so it takes the
  // writer lock and looks again: a save that won the race is kept.
  std::unique_lock<ConfigWriterLock> writer(config_writer_, std::defer_lock);
  for (;;) {
    std::error_code ec;
    const bool exists = fs::exists(paths_.config_file, ec);
    if (!exists && !writer.owns_lock()) {
      writer.lock();
      continue;
    }
    if (!exists) {
      Json config = default_config(initial_password_);
      try {
        write_config(config);
      } catch (const std::exception& e) {
        say(std::string("无法创建默认配置文件: ") + e.what());
        throw;
      }
    }
    std::string problem;
    std::string text;
    if (const std::uintmax_t size = fs::file_size(paths_.config_file, ec); !ec && size > kConfigJson.max_bytes) {
      problem = "larger than " + std::to_string(kConfigJson.max_bytes) + " bytes";
    } else {
      Outcome<std::string> read = read_file(paths_.config_file, kConfigJson.max_bytes);
      if (!read) {
        say("读取配置文件时发生未知错误: " + read.error());
        throw ConfigError(read.error());
      }
      text = read.take();
      if (only_white_space(text)) {
        problem = "配置文件为空";
      } else {
        Outcome<Json> parsed = read_json(text, kConfigJson);
        if (parsed) {
          problem = config_fault(parsed.value());
          if (problem.empty()) return parsed.take();
        } else {
          problem = parsed.error();
        }
      }
    }
    if (!writer.owns_lock()) {
      writer.lock();
      continue;
    }
    KeptCopy kept;
    try {
      kept = keep_damaged_copy(paths_.config_file, std::chrono::system_clock::now());
    } catch (const std::exception& e) {
      say("配置文件错误: " + problem + "，无法另存原文件，未作改动: " + e.what());
      throw ConfigError(e.what());
    }
    const JsonSnapshot last_good = last_good_config();
    RepairedConfig repaired = repaired_config(paths_, initial_password_, text, last_good.get());
    write_config(repaired.config);
    DamageNotice notice{StoredFile::settings, kept.name, problem, std::move(repaired.recovered)};
    lines_.say(damage_line(notice));
    damage_.add(std::move(notice));
    return std::move(repaired.config);
  }
}

JsonSnapshot ConfigStore::page_config() {
  return page_config_.get(paths_.config_file, [this] { return get_config(); });
}

JsonSnapshot ConfigStore::page_panels() {
  return page_panels_.get(paths_.custom_panels_file, [this] { return stored_panels(false); });
}

Json ConfigStore::panels_to_replace() { return stored_panels(true); }

Json ConfigStore::stored_panels(bool writer_held) {
  Outcome<Json> read = read_custom_panels(paths_);
  if (read) {
    std::lock_guard lock(last_good_panels_mutex_);
    last_good_panels_ = std::make_shared<const Json>(read.value());
    return read.take();
  }
  say("Error loading panels: " + read.error());
  try {
    std::unique_lock<std::mutex> writer(panels_writer_, std::defer_lock);
    if (!writer_held) writer.lock();
    const KeptCopy kept = keep_damaged_copy(paths_.custom_panels_file, std::chrono::system_clock::now());
    if (kept.made_now) {
      DamageNotice notice{StoredFile::panels, kept.name, read.error(), {}};
      lines_.say(damage_line(notice));
      damage_.add(std::move(notice));
    }
  } catch (const std::exception& e) {
    lines_.say("custom_panels错误: " + read.error() + "，无法另存原文件: " + e.what());
    if (writer_held) throw;  // the store must not be replaced
  }
  return last_good_panels();
}

Json ConfigStore::last_good_panels() {
  {
    std::lock_guard lock(last_good_panels_mutex_);
    if (last_good_panels_) return *last_good_panels_;
  }
  return salvage_custom_panels(paths_);
}

JsonSnapshot ConfigStore::last_good_config() {
  std::lock_guard lock(config_cache_mutex_);
  return config_cache_;
}

JsonSnapshot ConfigStore::load_config() {
  std::lock_guard lock(config_cache_mutex_);
  // Read every tick: one look at the file when it is there (a time of 0 is
  // also what a missing file gives).
  const double mtime = platform::file_mtime(paths_.config_file);
  std::error_code missing;
  if (mtime == 0 && !fs::exists(paths_.config_file, missing)) {
    throw ConfigError("No such file or directory: '" + paths_.config_file.string() + "'");
  }
  // Two writes within the file system's clock tick can leave the same time: a
  // copy read while its time was that recent is read again until it is not.
  if (mtime > config_cache_time_ || !config_cache_ || !config_cache_settled_) {
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    Outcome<Json> parsed = read_json_file(paths_.config_file, kConfigJson);
    if (!parsed) throw ConfigError(parsed.error());
    config_cache_ = std::make_shared<const Json>(parsed.take());
    config_cache_time_ = mtime;
    config_cache_settled_ = now - mtime >= static_cast<double>(kStampDoubt.count());
  }
  return config_cache_;
}

std::pair<JsonSnapshot, double> ConfigStore::load_custom_panels_with_time() {
  std::lock_guard lock(panels_cache_mutex_);
  if (!panels_cache_) panels_cache_ = std::make_shared<const Json>(Json::array());
  std::error_code ec;
  if (!fs::exists(paths_.custom_panels_file, ec)) {
    panels_cache_ = std::make_shared<const Json>(Json::array());
    panels_cache_time_ = 0;
    return {panels_cache_, panels_cache_time_};
  }
  double mtime = platform::file_mtime(paths_.custom_panels_file);
  if (mtime <= panels_cache_time_) return {panels_cache_, panels_cache_time_};

  Outcome<Json> read = read_json_file(paths_.custom_panels_file, kPanelsJson);
  ShownPanels shown = read ? shown_panels(read.take()) : ShownPanels{Json::array(), read.error()};
  Json& built = shown.panels;
  if (shown.fault) {
    lines_.say("custom_panels错误: " + *shown.fault);
    if (!built.empty()) panels_cache_ = std::make_shared<const Json>(std::move(built));
    return {panels_cache_, panels_cache_time_};
  }
  panels_cache_ = std::make_shared<const Json>(std::move(built));
  panels_cache_time_ = mtime;
  return {panels_cache_, panels_cache_time_};
}

}  // namespace cs::config
