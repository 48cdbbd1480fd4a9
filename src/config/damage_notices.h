#pragma once
// What the owner is told after a settings or panels file that could not be
// read was kept aside: shown on the settings page and in the editor until
// dismissed.
#include <mutex>
#include <string>
#include <vector>

namespace cs::config {

enum class StoredFile { settings, panels };  // Deriziz3.json, custom_panels.json

// Where a part carried over into a repaired settings file came from.
enum class Recovery { intact_part, last_good_copy };

struct RecoveredPart {
  std::string key;  // "credentials", "setup"
  Recovery from = Recovery::intact_part;
};

struct DamageNotice {
  StoredFile file = StoredFile::settings;
  std::string copy_name;                  // the kept copy's file name
  std::string problem;                    // why the file could not be read
  std::vector<RecoveredPart> recovered;   // settings only: what the repair kept
};

// The notices not yet dismissed, the newest one per file.
class DamageNotices {
 public:
  void add(DamageNotice notice);
  std::vector<DamageNotice> current() const;
  // Removes the notice about the copy copy_name; false when there is none.
  bool dismiss(const std::string& copy_name);

 private:
  mutable std::mutex mutex_;
  std::vector<DamageNotice> notices_;
};

}  // namespace cs::config
