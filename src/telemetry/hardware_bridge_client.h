#pragma once
// The service's side of the hardware bridge (casescreen-hwbridge.exe): starts
// it, asks it for the tree once a cycle and switches its storage group. The
// bridge hosts a driver that may crash or hang; then its failure is told once
// through the notices, the last good tree stays in use, and the bridge is
// stopped and started again after a back-off that doubles with every failure
// in a row.
#include "foundation/repeat_filter.h"
#include "platform/child_process.h"
#include "telemetry/hardware_tree.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cs::telemetry {

struct BridgeSettings {
  std::vector<std::string> argv;  // the bridge and its arguments
  // The first answer after a start waits for the monitor to open: up to five
  // attempts, 3 s apart, each as long as the driver takes. Meanwhile each
  // request waits at most answer_limit, so that the cycle goes on.
  std::chrono::milliseconds start_limit{std::chrono::seconds(90)};
  std::chrono::milliseconds answer_limit{std::chrono::seconds(10)};
  std::chrono::milliseconds first_backoff{std::chrono::seconds(1)};
  std::chrono::milliseconds max_backoff{std::chrono::seconds(60)};
  std::chrono::milliseconds stop_grace{std::chrono::seconds(2)};
  HardwareTreeLimits limits;
};

// One line the bridge wrote on its standard error (its start messages).
using BridgeMessage = std::function<void(const std::string&)>;

class HardwareBridgeClient {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts nothing yet: the first request starts the bridge.
  HardwareBridgeClient(BridgeSettings settings, RepeatFilter& notices, BridgeMessage on_message);
  ~HardwareBridgeClient();  // asks the bridge to quit and stops it
  HardwareBridgeClient(const HardwareBridgeClient&) = delete;
  HardwareBridgeClient& operator=(const HardwareBridgeClient&) = delete;

  // One "tree" request. True with a fresh tree in tree(); false when the
  // bridge failed now, is still opening the monitor, or is waiting out its
  // back-off (tree() is then the last good one, empty before the first).
  bool request_tree();
  const HardwareTree& tree() const { return tree_; }

  // "storage on" / "storage off", sent when it changes what the bridge does (a
  // bridge starts with its storage group on). False when the bridge failed or
  // has not answered since its start (it is then left as it is).
  bool set_storage(bool on);

  bool running() const { return child_ != nullptr; }

 private:
  bool ensure_started();
  // The answer line to the request written last, waiting up to `wait`; after
  // `deadline` the bridge has failed. std::nullopt when there is none yet.
  std::optional<std::string> answer(std::chrono::milliseconds wait, Clock::time_point deadline,
                                    std::chrono::milliseconds limit);
  void relay_messages(bool ended);
  void fail(const std::string& reason);

  BridgeSettings settings_;
  RepeatFilter& notices_;
  BridgeMessage on_message_;
  std::unique_ptr<platform::RunningChild> child_;
  bool answered_since_start_ = false;
  bool tree_requested_ = false;  // a "tree" written and its answer not read yet
  Clock::time_point started_at_{};
  bool storage_on_ = true;
  std::string error_pending_;  // standard error read past its last line end
  std::chrono::milliseconds backoff_;
  Clock::time_point next_start_{};
  HardwareTree tree_;
};

}  // namespace cs::telemetry
