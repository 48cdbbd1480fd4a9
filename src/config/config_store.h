#pragma once
// Deriziz3.json and custom_panels.json: the web side's reader that creates and
// repairs, the display side's cached readers, the writer, the writer locks.
#include "foundation/json.h"
#include "foundation/stamped_copy.h"
#include "config/paths.h"
#include "platform/file_replace.h"  // write_file_atomic, file_mtime

#include <filesystem>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace cs::config {

struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The built-in default: credentials (admin, the installation's initial password)
// and setup with its thirteen keys.
Json default_config(const std::string& initial_password);

// The exact text form of a configuration file: two-space indentation, key order
// kept, non-ASCII written as itself, no trailing newline.
std::string config_text(const Json& value);


// Passwords: argon2id in libsodium's self-describing string form. A stored value
// that is not such a string is a plain password and is compared directly.
std::string hash_password(const std::string& password);
bool is_password_hash(const std::string& stored);
bool verify_password(const std::string& stored, const std::string& password);

// Larger panel files are parsed for every page that shows them.
inline constexpr std::uintmax_t kPagePanelsKeepBytes = 8u << 20;

class ConfigStore {
 public:
  ConfigStore(const Paths& paths, std::string initial_password);

  // Web side: fresh read; creates a missing file, repairs an empty or broken one.
  Json get_config();
  // Web side, pages that only read: get_config's result, kept until this
  // process writes the file or the file's modification time or size change.
  JsonSnapshot page_config();
  // Web side, pages that only read: load_custom_panels's result, kept the same
  // way; every writer of custom_panels.json holds a PanelsWrite.
  JsonSnapshot page_panels();
  void panels_written() { page_panels_.written(); }
  // Replaces Deriziz3.json whole (owner-only permissions); hashes a plain password first.
  void write_config(Json config);

  // Display side: cached by modification time, handed out as immutable snapshots.
  JsonSnapshot load_config();
  // The checked custom panels with their labels rewritten, and the file's
  // modification time at which they were read (0 when there is no file).
  std::pair<JsonSnapshot, double> load_config2();

  // Held throughout every read-modify-write of the file; get_config may be
  // called while holding it.
  std::recursive_mutex& config_writer_lock() { return config_writer_; }
  std::mutex& panels_writer_lock() { return panels_writer_; }

  const std::string& initial_password() const { return initial_password_; }

 private:
  const Paths& paths_;
  std::string initial_password_;
  std::recursive_mutex config_writer_;  // get_config takes it to create or repair
  std::mutex panels_writer_;
  StampedCopy<Json> page_config_;
  StampedCopy<Json> page_panels_{kPagePanelsKeepBytes};
  std::mutex config_cache_mutex_;
  JsonSnapshot config_cache_;
  double config_cache_time_ = 0;
  std::mutex panels_cache_mutex_;
  JsonSnapshot panels_cache_;
  double panels_cache_time_ = 0;
};

// Held throughout a write of custom_panels.json: the writer lock, and when it
// ends the note that this process may have written the file.
class PanelsWrite {
 public:
  explicit PanelsWrite(ConfigStore& store) : store_(store), lock_(store.panels_writer_lock()) {}
  ~PanelsWrite() { store_.panels_written(); }
  PanelsWrite(const PanelsWrite&) = delete;
  PanelsWrite& operator=(const PanelsWrite&) = delete;

 private:
  ConfigStore& store_;
  std::lock_guard<std::mutex> lock_;
};

}  // namespace cs::config
