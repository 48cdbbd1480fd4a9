#pragma once
// Where this build tree put the programs and fixtures the tests run, and the
// source tree they read. The build writes them into one generated source, so
// that every other test source compiles to the same object in any clone and
// comes out of the compiler cache.

namespace build_paths {
extern const char* const source_dir;
extern const char* const build_dir;
extern const char* const service_binary;
extern const char* const emulator_binary;
extern const char* const password_tool;
extern const char* const power_helper;
// The stand-ins for the power-limit library (the second lacks set_power_saving).
extern const char* const power_library;
extern const char* const power_library_without_power_saving;
// The hardware-monitor bridge, its stand-in library and mono: empty when mcs or
// mono was not found when configuring.
extern const char* const hardware_bridge;
extern const char* const hardware_monitor_standin;
extern const char* const mono;
}  // namespace build_paths
