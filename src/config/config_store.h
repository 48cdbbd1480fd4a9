#pragma once
// Deriziz3.json and custom_panels.json: the web side's reader that creates and
// repairs, the display side's cached readers, the writer, the writer locks.
#include "foundation/json.h"
#include "foundation/repeat_filter.h"
#include "foundation/stamped_copy.h"
#include "config/damage_notices.h"
#include "config/paths.h"
#include "platform/file_lock.h"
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

// The built-in panels (`mianban`) that theme t and the two switches select:
// [2t+1, 2t+2], less the ones switched off.
Json mianban_for(long long theme, bool params, bool disk_temp);


// Passwords: argon2id in libsodium's self-describing string form. A stored value
// that is not such a string is a plain password and is compared directly.
std::string hash_password(const std::string& password);
bool is_password_hash(const std::string& stored);
bool verify_password(const std::string& stored, const std::string& password);
// The shortest new password the settings page accepts, in characters
// (code points, so that a password in Chinese or Japanese is not held to more).
inline constexpr std::size_t kMinPasswordLength = 8;

// The writer lock of Deriziz3.json: recursive within the process, and shared
// with other processes (casescreen-passwd) through a lock file beside it, which
// the outermost holder takes.
class ConfigWriterLock {
 public:
  explicit ConfigWriterLock(std::filesystem::path lock_file) : lock_file_(std::move(lock_file)) {}
  void lock();
  void unlock();

 private:
  const std::filesystem::path lock_file_;
  std::recursive_mutex mutex_;
  int depth_ = 0;  // holds of this process's holder, under mutex_
  std::optional<platform::FileLock> file_;
};

// Larger panel files are parsed for every page that shows them.
inline constexpr std::uintmax_t kPagePanelsKeepBytes = 8u << 20;

class ConfigStore {
 public:
  ConfigStore(const Paths& paths, std::string initial_password);

  // Web side: fresh read; creates a missing file. A file that cannot serve is
  // kept aside and replaced by the shipped configuration with the owner's
  // credentials and settings carried over where they can be found; the owner
  // is told. Fails, leaving the file as it is, when no copy can be kept.
  Json get_config();
  // Web side, pages that only read: get_config's result, kept until this
  // process writes the file or the file's modification time or size change.
  JsonSnapshot page_config();
  // Web side, pages that only read: the stored custom panels, kept the same
  // way; every writer of custom_panels.json holds a PanelsWrite. A store that
  // cannot be read is kept aside (the owner is told) and the last good list
  // stands in for it.
  JsonSnapshot page_panels();
  // The same for a writer about to replace the store, who holds a PanelsWrite;
  // throws, and nothing may be written, when a damaged store cannot be kept aside.
  Json panels_to_replace();
  void panels_written() { page_panels_.written(); }
  // Replaces Deriziz3.json whole (owner-only permissions); hashes a plain password first.
  void write_config(Json config);

  // Display side: cached by modification time, handed out as immutable snapshots.
  JsonSnapshot load_config();
  // The checked custom panels with their labels rewritten, and the file's
  // modification time at which they were read (0 when there is no file).
  std::pair<JsonSnapshot, double> load_custom_panels_with_time();

  // Held throughout every read-modify-write of the file; get_config may be
  // called while holding it.
  ConfigWriterLock& config_writer_lock() { return config_writer_; }
  std::mutex& panels_writer_lock() { return panels_writer_; }

  const std::string& initial_password() const { return initial_password_; }

  DamageNotices& damage_notices() { return damage_; }

 private:
  // The stored custom panels, or the last good list when the file cannot be read.
  Json stored_panels(bool writer_held);
  // The last list of custom panels read whole; before any, the whole panels
  // at the start of the damaged file.
  Json last_good_panels();
  // The copy the display side read last, if any.
  JsonSnapshot last_good_config();

  const Paths& paths_;
  std::string initial_password_;
  ConfigWriterLock config_writer_;  // get_config takes it to create or repair
  std::mutex panels_writer_;
  RepeatFilter lines_;  // console lines that could repeat with every read
  DamageNotices damage_;
  std::mutex last_good_panels_mutex_;
  JsonSnapshot last_good_panels_;
  StampedCopy<Json> page_config_;
  StampedCopy<Json> page_panels_{kPagePanelsKeepBytes};
  std::mutex config_cache_mutex_;
  JsonSnapshot config_cache_;
  double config_cache_time_ = 0;
  bool config_cache_settled_ = false;  // read long enough after its time that no later write can share it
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
