#pragma once
// Facts about the machine that choose the collector's sources.
#include <filesystem>
#include <optional>
#include <string>

namespace cs::telemetry {

// The one Intel model whose GPU load comes from intel_gpu_top and which has no
// RyzenAdj.
inline constexpr const char* kIntelGpuTopCpu = "12th Gen Intel(R) Core(TM) i5-1235U";

// The first CPU model name; absent when there is none or it cannot be read.
std::optional<std::string> cpu_model_name(const std::filesystem::path& root = "/");

// True when any CPU model name is kIntelGpuTopCpu.
bool cpuinfo(const std::filesystem::path& root = "/");

}  // namespace cs::telemetry
