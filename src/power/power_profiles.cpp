#include "power/power_profiles.h"

#include "foundation/console.h"
#include "platform/shared_library.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace cs::power {
namespace {

using InitFn = void* (*)();
using LimitFn = int (*)(void*, std::uint32_t);
using PreferenceFn = int (*)(void*);

struct LimitRow {
  PowerMode mode;
  long long type;  // 0: any model type
  const char* message;
  std::uint32_t stapm, fast, slow;
  const char* preference;
};

constexpr std::array<LimitRow, 9> kLimits{{
    {PowerMode::balance, 1, "重新应用配置 54", 45000, 54000, 45000, "max_performance"},
    {PowerMode::balance, 2, "重新应用配置 65", 54000, 65000, 54000, "max_performance"},
    {PowerMode::performance, 1, "重新应用配置 65", 54000, 65000, 54000, "max_performance"},
    {PowerMode::performance, 2, "重新应用配置 70", 65000, 70000, 65000, "max_performance"},
    {PowerMode::quiet, 1, "重新应用配置 45", 45000, 45000, 45000, "power_saving"},
    {PowerMode::quiet, 2, "重新应用配置 54", 45000, 54000, 45000, "power_saving"},
    {PowerMode::watts30, 0, "重新应用配置 30W", 30000, 30000, 30000, "power_saving"},
    {PowerMode::watts20, 0, "重新应用配置 20W", 20000, 20000, 20000, "power_saving"},
    {PowerMode::watts10, 0, "重新应用配置 10W", 10000, 10000, 10000, "power_saving"},
}};

std::optional<LimitRow> find_limits(PowerMode mode, ModelType model) {
  const long long type = stored_number(model);
  if (type != 1 && type != 2) return std::nullopt;
  for (const auto& row : kLimits) {
    if (row.mode == mode && (row.type == 0 || row.type == type)) return row;
  }
  return std::nullopt;
}

int report_result(const std::string& function, int result) {
  if (result == 0) return result;
  const std::string line = power_result_message(function, result);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return result;
}

}  // namespace

unsigned sustained_watts(PowerMode mode, ModelType model) {
  const std::optional<LimitRow> row = find_limits(mode, model);
  return row ? row->stapm / 1000 : 0;
}

std::string power_result_message(const std::string& function, int result) {
  switch (result) {
    case -1: return function + " 此家庭不支持\n";
    case -3: return function + " 此SMU不支持\n";
    case -4: return function + " 被SMU拒绝\n";
    default: return function + " 操作未成功，原因是 " + std::to_string(result) + "\n";
  }
}

struct PowerProfiles::Impl {
  platform::SharedLibrary lib;    // the opened library; kept until the process ends
  void* ry = nullptr;   // the library's access handle
  bool isok_win_ring0x64 = false;
  PowerMode applied_mode = PowerMode::none;
  LimitSender send;  // set: the limits go there, not to a library

  void* symbol(const std::string& name) const {
    if (!lib.handle) throw std::runtime_error("RyzenAdj is not loaded");
    return platform::library_symbol(lib, name);
  }
};

PowerProfiles::PowerProfiles(const std::filesystem::path& resource_dir) : impl_(std::make_unique<Impl>()) {
  try {
    const std::filesystem::path dir = std::filesystem::absolute(resource_dir);
    // Programs started from here find the library's companions (libpci.so.3) too.
    platform::prepend_library_path(dir);
    // The dynamic loader reads LD_LIBRARY_PATH only at process start, so a
    // companion shipped beside the library is loaded first by its own path.
    const std::filesystem::path companion = dir / "libpci.so.3";
    std::error_code ec;
    if (std::filesystem::exists(companion, ec)) {
      try {
        platform::load_shared_library(companion, true);
      } catch (const std::exception&) {
        // RyzenAdj's own load reports what is missing.
      }
    }

    impl_->lib = platform::load_shared_library(dir / "libryzenadj.so");
    auto init = reinterpret_cast<InitFn>(impl_->symbol("init_ryzenadj"));
    impl_->ry = init();
    if (!impl_->ry) {
      say("RyzenAdj无法初始化");
      return;
    }
    impl_->isok_win_ring0x64 = true;
  } catch (const std::exception& e) {
    say(std::string("加载WinRing0x64错误: ") + e.what());
    impl_->isok_win_ring0x64 = false;
  }
}

PowerProfiles::PowerProfiles(LimitSender send) : impl_(std::make_unique<Impl>()) {
  impl_->send = std::move(send);
  impl_->isok_win_ring0x64 = true;
}

// The library stays loaded: its handle lives until the process ends.
PowerProfiles::~PowerProfiles() = default;

bool PowerProfiles::ready() const { return impl_->isok_win_ring0x64; }

PowerMode PowerProfiles::applied_power_mode() const { return impl_->applied_mode; }

int PowerProfiles::adjust(const std::string& field, std::uint32_t value) {
  const std::string name = "set_" + field;
  auto fn = reinterpret_cast<LimitFn>(impl_->symbol(name));
  return report_result(name, fn(impl_->ry, value));
}

int PowerProfiles::enable(const std::string& field) {
  const std::string name = "set_" + field;
  auto fn = reinterpret_cast<PreferenceFn>(impl_->symbol(name));
  return report_result(name, fn(impl_->ry));
}

std::string PowerProfiles::apply_limits(PowerMode operation_mode, ModelType operation_type) {
  if (!impl_->isok_win_ring0x64) throw std::runtime_error("RyzenAdj is not initialised");
  const auto row = find_limits(operation_mode, operation_type);
  if (!row) return "";
  say(row->message);
  if (impl_->send) {
    impl_->send(operation_mode, operation_type);
    return "";
  }
  std::string failure;
  const auto keep_first = [&failure](const std::string& function, int result) {
    if (result != 0 && failure.empty()) {
      failure = power_result_message(function, result);
      failure.pop_back();  // the line feed
    }
  };
  keep_first("set_stapm_limit", adjust("stapm_limit", row->stapm));
  keep_first("set_fast_limit", adjust("fast_limit", row->fast));
  keep_first("set_slow_limit", adjust("slow_limit", row->slow));
  keep_first("set_" + std::string(row->preference), enable(row->preference));
  return failure;
}

void PowerProfiles::kaishi_linux(PowerMode operation_mode, ModelType operation_type) {
  say("检测功率 " + std::to_string(stored_number(operation_mode)) + " " +
      std::to_string(stored_number(impl_->applied_mode)) + " " + std::to_string(stored_number(operation_type)));
  if (operation_mode == PowerMode::none || operation_mode == impl_->applied_mode) return;
  apply_limits(operation_mode, operation_type);
  impl_->applied_mode = operation_mode;
}

void power_step(PowerProfiles& profiles, PowerMode operation_mode, ModelType operation_type) {
  if (operation_mode == PowerMode::none) return;
  try {
    profiles.kaishi_linux(operation_mode, operation_type);
  } catch (const std::exception& e) {
    say(std::string("OperationMode错误: ") + e.what());
  }
}

}  // namespace cs::power
