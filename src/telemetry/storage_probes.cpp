#include "telemetry/storage_probes.h"

#include "foundation/console.h"
#include "foundation/outcome.h"
#include "foundation/text_trim.h"
#include "platform/child_process.h"
#include "platform/kernel_readers.h"

#include <cmath>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace cs::telemetry {

namespace fs = std::filesystem;

namespace {

Json zero_usage() {
  Json u = Json::object();
  u["usage percent"] = 0;
  u["total used"] = 0;
  u["total size"] = 0;
  return u;
}

std::vector<std::string> split_blanks(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

platform::ProgramResult run_smartctl(const StorageProbeEnv& env, const fs::path& tool, const std::string& dev) {
  std::vector<std::string> argv{tool.string(), "-A", "/dev/" + dev};
  if (env.smart_start == SmartToolStart::through_sudo) argv.insert(argv.begin(), "sudo");
  return platform::run_program(argv, env.smartctl_limits, platform::ChildStream::Pipe, platform::ChildStream::IntoStdout);
}

// What a failed SMART call printed, or why it gave nothing.
std::string failure_text(const platform::ProgramResult& r) {
  return r.end == platform::ProgramEnd::Exited ? trim_blanks(r.out) : r.failure;
}

// Tells the collector that one drive is done, however its probe ends.
struct DriveDone {
  const StorageProbeEnv& env;
  ~DriveDone() { env.after_each_drive(); }
};

Json storage_entry(const std::string& device, long long temperature, const Json& usage) {
  Json e = Json::object();
  e["device"] = device;
  e["temperature"] = temperature;
  e["used"] = usage.at("usage percent");
  e["total used"] = usage.at("total used");
  e["total size"] = usage.at("total size");
  return e;
}

}  // namespace

fs::path get_smartctl_bin(const fs::path& resource_dir) {
  const fs::path tool = fs::absolute(resource_dir / "bin/linux/smartctl");
  std::error_code ec;
  if (!fs::exists(tool, ec)) throw std::runtime_error("smartctl not found at " + tool.string());
  return tool;
}

namespace {

// The usage of a device's mounted file systems as df gives it, or why df could
// not tell. A df column that is not a number throws.
Outcome<Json> measured_usage(const std::string& dev, const platform::RunLimits& limits) {
  // df exits 1 when any one mount cannot be read (a stale network share, a
  // lost FUSE mount) but still lists all the others: use what it listed.
  platform::ProgramResult list = platform::run_program({"df", "--output=source,target,pcent"}, limits, platform::ChildStream::Pipe, platform::ChildStream::Null);
  if (list.end != platform::ProgramEnd::Exited) return Outcome<Json>::failure(list.failure);
  const std::string needle = "/dev/" + dev;
  std::vector<std::string> lines;
  std::istringstream in(list.out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(needle) != std::string::npos) lines.push_back(line);
  }
  if (lines.empty()) return Outcome<Json>::success(zero_usage());
  long long size_sum = 0, used_sum = 0;
  for (const auto& l : lines) {
    auto fields = split_blanks(l);
    if (fields.size() < 3) continue;
    platform::ProgramResult one = platform::run_program({"df", "-B1", fields[1]}, limits, platform::ChildStream::Pipe, platform::ChildStream::Null);
    if (one.end != platform::ProgramEnd::Exited) return Outcome<Json>::failure(one.failure);
    if (one.status != 0) return Outcome<Json>::failure("df exited with status " + std::to_string(one.status));
    std::istringstream rows(one.out);
    std::string header, row;
    std::getline(rows, header);
    if (!std::getline(rows, row)) return Outcome<Json>::failure("df printed no usage for " + fields[1]);
    auto cols = split_blanks(row);
    if (cols.size() < 3) return Outcome<Json>::failure("odd df line: " + row);
    size_sum += std::stoll(cols[1]);
    used_sum += std::stoll(cols[2]);
  }
  if (size_sum == 0) return Outcome<Json>::success(zero_usage());
  Json u = Json::object();
  u["usage percent"] = std::round(static_cast<double>(used_sum) / static_cast<double>(size_sum) * 100.0 * 100.0) / 100.0;
  u["total used"] = used_sum;
  u["total size"] = size_sum;
  return Outcome<Json>::success(std::move(u));
}

}  // namespace

Json get_disk_usage_percent(const std::string& dev, const platform::RunLimits& limits) {
  std::string why;
  try {
    Outcome<Json> usage = measured_usage(dev, limits);
    if (usage) return usage.take();
    why = usage.error();
  } catch (const std::exception& e) {  // a df column that is not a number
    why = e.what();
  }
  say("Error calculating usage for " + dev + ": " + why);
  return zero_usage();
}

Json get_ssd_disk_temperature(const StorageProbeEnv& env) {
  static const std::regex temperature(R"(Temperature:\s+(\d+)\s)");
  static const std::regex controller("^nvme[0-9]+");
  Json entries = Json::array();
  for (const auto& dev : platform::get_nvme_devices(env.root)) {
    const DriveDone done{env};
    std::smatch c;
    std::regex_search(dev, c, controller);
    if (const std::optional<long long> kernel = platform::read_drive_temperature(dev, env.root)) {
      entries.push_back(storage_entry(c.str(0), *kernel, get_disk_usage_percent(dev, env.df_limits)));
      continue;
    }
    const fs::path tool = get_smartctl_bin(env.resource_dir);
    platform::ProgramResult r = run_smartctl(env, tool, dev);
    if (!r.exited_ok()) {
      say("错误：" + failure_text(r));
      return Json::array();
    }
    std::smatch m;
    if (!std::regex_search(r.out, m, temperature)) continue;
    entries.push_back(storage_entry(c.str(0), std::stoll(m.str(1)), get_disk_usage_percent(dev, env.df_limits)));
  }
  if (entries.empty()) say("未找到SSD温度数据");
  return entries;
}

Json get_hdd_disk_temperature(const StorageProbeEnv& env) {
  static const std::regex temperature(
      R"(194\s+Temperature_Celsius\s+\S+\s+\S+\s+\S+\s+\S+\s+\S+\s+\S+\s+-\s+(\d+))");
  Json entries = Json::array();
  for (const auto& dev : platform::get_hdd_devices(env.root)) {
    const DriveDone done{env};
    if (const std::optional<long long> kernel = platform::read_drive_temperature(dev, env.root)) {
      entries.push_back(storage_entry(dev, *kernel, get_disk_usage_percent(dev, env.df_limits)));
      continue;
    }
    const fs::path tool = get_smartctl_bin(env.resource_dir);
    platform::ProgramResult r = run_smartctl(env, tool, dev);
    if (!r.exited_ok()) {
      say("设备 " + dev + " 获取失败，错误：" + failure_text(r));
      continue;
    }
    std::smatch m;
    if (!std::regex_search(r.out, m, temperature)) continue;
    entries.push_back(storage_entry(dev, std::stoll(m.str(1)), get_disk_usage_percent(dev, env.df_limits)));
  }
  return entries;
}

}  // namespace cs::telemetry
