#pragma once
// CPU power limits through RyzenAdj's library, per power mode and device model.
#include "power/power_modes.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace cs::power {

// Where a confined service's limits go instead of the library: to the helper
// that applies them. Throws with the reason when they were not applied.
using LimitSender = std::function<void(PowerMode, ModelType)>;

class PowerProfiles {
 public:
  // Opening: puts the resource directory in front of LD_LIBRARY_PATH, loads
  // libryzenadj.so from it by absolute path and calls init_ryzenadj. Failures
  // are printed; the object is then simply not ready. Never throws.
  explicit PowerProfiles(const std::filesystem::path& resource_dir);
  // Limits handed to send: always ready, no library in this process.
  explicit PowerProfiles(LimitSender send);
  ~PowerProfiles();
  PowerProfiles(const PowerProfiles&) = delete;
  PowerProfiles& operator=(const PowerProfiles&) = delete;

  // isok_win_ring0x64: the library is loaded and the processor can be driven.
  bool ready() const;

  // The mode step, called by the collector at most every 5 s while ready.
  // Throws when a library function is missing (applied_mode then stays).
  void kaishi_linux(PowerMode operation_mode, ModelType operation_type);

  // Applies the limits of the mode and model now, whatever was applied before.
  // Gives the report of the first set function that failed, or "" (also for a
  // model type without limits). Throws when the library is not ready or a
  // function is missing.
  std::string apply_limits(PowerMode operation_mode, ModelType operation_type);

  // Calls set_<field>(handle, value) / set_<field>(handle); a non-zero result is
  // reported on standard error. Give the library's result; throw when the
  // function is missing.
  int adjust(const std::string& field, std::uint32_t value);
  int enable(const std::string& field);

  // The mode last handled (none until a mode was applied).
  PowerMode applied_power_mode() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The sustained (STAPM) limit in watts that mode holds a model of this type
// to; 0 when the pair has no limits.
unsigned sustained_watts(PowerMode mode, ModelType model);

// The collector's power step: runs kaishi_linux when there is a mode and
// prints "OperationMode错误: " with the failure's text when the step fails.
void power_step(PowerProfiles& profiles, PowerMode operation_mode, ModelType operation_type);

// The line that reports a set function's non-zero result (with its line feed).
std::string power_result_message(const std::string& function, int result);

}  // namespace cs::power
