#pragma once
// The integrated GPU's load on the one Intel model that has intel_gpu_top: the
// tool runs in its JSON mode as a long-lived child, a reader thread cuts its
// output into objects and keeps the newest 10 samples for the collector.
#include "foundation/json.h"
#include "platform/error_log.h"
#include "telemetry/telemetry_store.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cs::telemetry {

struct GpuSample {
  double render_3d = 0;
  std::optional<double> gpu_power;
  double timestamp = 0;  // seconds since the epoch when queued
  Json raw_data;
};

// The monitor's fixed waits. The default is the service's; tests of a tool that
// ignores the terminate signal may shorten it.
struct GpuMonitorTimings {
  std::chrono::milliseconds stop_grace{5000};  // terminate signal to kill when stopping the tool
};

class IntelGpuMonitor : public StoppableMonitor {
 public:
  static constexpr std::size_t kQueueCapacity = 10;

  // root is where /proc/cpuinfo is read ("/" on a running system). The log
  // takes a failed check of the tool; it must outlive the reader.
  IntelGpuMonitor(const platform::ErrorLog& log, std::filesystem::path exec_path, std::filesystem::path root = "/",
                  GpuMonitorTimings timings = {});
  ~IntelGpuMonitor() override;
  IntelGpuMonitor(const IntelGpuMonitor&) = delete;
  IntelGpuMonitor& operator=(const IntelGpuMonitor&) = delete;

  // Starts the reader on the one CPU model; true when the reader runs (or ran).
  bool start_monitor();
  // The first "model name" of /proc/cpuinfo.
  std::optional<std::string> cpuinfo() const;
  // The oldest queued sample, waiting at most timeout seconds.
  std::optional<GpuSample> get_latest_data(double timeout = 2.0);
  void stop_monitor() override;
  // The reader thread has ended (the tool ended or failed its check, or a stop).
  bool reader_finished() const;

  // The parts of the reader, open for their own checks.
  static std::string repair_stream_text(const std::string& text);
  static std::optional<double> _parse_render_load(const Json& data);
  static std::optional<double> _parse_power_load(const Json& data);

  // The state the reader thread shares with its owner; it outlives the owner
  // when a reader that does not end in time is left behind.
  struct Shared;

 private:
  std::filesystem::path exec_path;
  std::filesystem::path root_;
  std::shared_ptr<Shared> shared_;
  std::thread thread;
};

}  // namespace cs::telemetry
