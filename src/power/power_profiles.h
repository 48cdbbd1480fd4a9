#pragma once
// CPU power limits through RyzenAdj's library, per power mode and device model.
#include "power/power_modes.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace cs::power {

class PowerProfiles {
 public:
  // Opening: puts the resource directory in front of LD_LIBRARY_PATH, loads
  // libryzenadj.so from it by absolute path and calls init_ryzenadj. Failures
  // are printed; the object is then simply not ready. Never throws.
  explicit PowerProfiles(const std::filesystem::path& resource_dir);
  ~PowerProfiles();
  PowerProfiles(const PowerProfiles&) = delete;
  PowerProfiles& operator=(const PowerProfiles&) = delete;

  // isok_win_ring0x64: the library is loaded and the processor can be driven.
  bool ready() const;

  // The mode step, called by the collector at most every 5 s while ready.
  // Throws when a library function is missing (applied_mode then stays).
  void kaishi_linux(PowerMode operation_mode, ModelType operation_type);

  // Calls set_<field>(handle, value) / set_<field>(handle); a non-zero result is
  // reported on standard error. Throw when the function is missing.
  void adjust(const std::string& field, std::uint32_t value);
  void enable(const std::string& field);

  // The mode last handled (none until a mode was applied).
  PowerMode applied_power_mode() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The collector's power step: runs kaishi_linux when there is a mode and
// prints "OperationMode错误: " with the failure's text when the step fails.
void power_step(PowerProfiles& profiles, PowerMode operation_mode, ModelType operation_type);

// The line that reports a set function's non-zero result (with its line feed).
std::string power_result_message(const std::string& function, int result);

}  // namespace cs::power
