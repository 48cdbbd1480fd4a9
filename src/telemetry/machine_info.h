#pragma once
// Facts about the machine that choose the collector's sources: the CPU model
// and the AMD GPU busy percentage.
#include "foundation/json.h"

#include <filesystem>
#include <optional>
#include <string>

namespace cs {

// The one Intel model whose GPU load comes from intel_gpu_top and which has no
// RyzenAdj.
inline constexpr const char* kIntelGpuTopCpu = "12th Gen Intel(R) Core(TM) i5-1235U";

// Value of the first "model name" line of /proc/cpuinfo (after the first colon,
// trimmed); absent when there is none or the file cannot be read.
std::optional<std::string> cpu_model_name(const std::filesystem::path& root = "/");

// True when any "model name" line of /proc/cpuinfo names kIntelGpuTopCpu.
bool cpuinfo(const std::filesystem::path& root = "/");

// Content of the first /sys/class/drm/card*/device/gpu_busy_percent, trimmed,
// as text; the number 0 when there is none or it cannot be read.
Json get_amd_gpu_usage(const std::filesystem::path& root = "/");

std::string trim_blanks(const std::string& text);

}  // namespace cs
