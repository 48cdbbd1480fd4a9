#pragma once
// The power mode (`operationMode`) and the device model type (`type`) of the
// setup, named from the point the configuration is read.
namespace cs::power {

// The modes of the settings page. Any other stored number means no mode.
enum class PowerMode : long long { none = -1, balance = 0, performance = 1, quiet = 2, watts30 = 3, watts20 = 4, watts10 = 5 };

// The device model: type 1 or type 2. Another stored number is kept as it is
// (it is printed as stored) and selects no limits.
enum class ModelType : long long { first = 1, second = 2 };

inline PowerMode power_mode(long long stored) {
  return stored >= 0 && stored <= 5 ? static_cast<PowerMode>(stored) : PowerMode::none;
}
inline ModelType model_type(long long stored) { return static_cast<ModelType>(stored); }
inline long long stored_number(PowerMode mode) { return static_cast<long long>(mode); }
inline long long stored_number(ModelType type) { return static_cast<long long>(type); }

}  // namespace cs::power
