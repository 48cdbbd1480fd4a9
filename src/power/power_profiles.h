#pragma once
// CPU power limits through RyzenAdj's library, per power mode and device model.
#include <filesystem>
#include <memory>

namespace cs {

class PowerProfiles {
 public:
  // Opening: loads the library from the resource directory and initialises it.
  explicit PowerProfiles(const std::filesystem::path& resource_dir);
  ~PowerProfiles();
  PowerProfiles(const PowerProfiles&) = delete;
  PowerProfiles& operator=(const PowerProfiles&) = delete;

  // The mode step, called by the collector every cycle.
  void kaishi_linux(long long operation_mode, long long operation_type);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cs
