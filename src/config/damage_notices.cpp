#include "config/damage_notices.h"

#include <algorithm>

namespace cs::config {

void DamageNotices::add(DamageNotice notice) {
  std::lock_guard lock(mutex_);
  std::erase_if(notices_, [&](const DamageNotice& n) { return n.file == notice.file; });
  notices_.push_back(std::move(notice));
}

std::vector<DamageNotice> DamageNotices::current() const {
  std::lock_guard lock(mutex_);
  return notices_;
}

bool DamageNotices::dismiss(const std::string& copy_name) {
  std::lock_guard lock(mutex_);
  return std::erase_if(notices_, [&](const DamageNotice& n) { return n.copy_name == copy_name; }) > 0;
}

}  // namespace cs::config
