#include "telemetry/hardware_bridge_client.h"

#include "foundation/json_reader.h"
#include "platform/line_buffer.h"

#include <algorithm>

namespace cs::telemetry {

namespace {

constexpr const char* kHardwareError = "Hardware数据获取错误: ";
constexpr std::size_t kMaxMessage = 4096;  // one start message line
// The wait for an answer is cut into slices so that start messages are passed
// on while the monitor opens, not after it.
constexpr std::chrono::milliseconds kSlice{200};

}  // namespace

HardwareBridgeClient::HardwareBridgeClient(BridgeSettings settings, RepeatFilter& notices, BridgeMessage on_message)
    : settings_(std::move(settings)),
      notices_(notices),
      on_message_(std::move(on_message)),
      backoff_(settings_.first_backoff) {}

HardwareBridgeClient::~HardwareBridgeClient() {
  if (!child_) return;
  child_->write_line("quit");
  child_->stop(settings_.stop_grace);
  relay_messages(true);
}

bool HardwareBridgeClient::ensure_started() {
  if (child_) return true;
  if (Clock::now() < next_start_) return false;
  try {
    child_ = platform::RunningChild::start(settings_.argv, {.input = true, .err = platform::ChildStream::Pipe});
  } catch (const std::exception& e) {
    fail(std::string("the hardware bridge could not be started: ") + e.what());
    return false;
  }
  answered_since_start_ = false;
  tree_requested_ = false;
  started_at_ = Clock::now();
  storage_on_ = true;
  error_pending_.clear();
  return true;
}

void HardwareBridgeClient::relay_messages(bool ended) {
  if (!child_) return;
  error_pending_ += child_->read_error_output(kMaxMessage);
  while (auto line = platform::take_line(error_pending_, kMaxMessage, ended)) {
    if (!line->empty() && on_message_) on_message_(*line);
  }
}

std::optional<std::string> HardwareBridgeClient::answer(std::chrono::milliseconds wait, Clock::time_point deadline,
                                                         std::chrono::milliseconds limit) {
  const auto wait_end = std::min(Clock::now() + wait, deadline);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(wait_end - Clock::now());
    const platform::TimedLine got =
        child_->read_line_for(std::clamp(left, std::chrono::milliseconds(0), kSlice), settings_.limits.max_bytes + 1);
    relay_messages(false);
    switch (got.got) {
      case platform::LineWait::Line:
        return got.text;
      case platform::LineWait::Ended:
        fail("the hardware bridge ended");
        return std::nullopt;
      case platform::LineWait::TimedOut:
        if (Clock::now() >= deadline) {
          fail("the hardware bridge gave no answer within " + std::to_string(limit.count()) + " ms");
          return std::nullopt;
        }
        if (Clock::now() >= wait_end) return std::nullopt;
        break;
    }
  }
}

void HardwareBridgeClient::fail(const std::string& reason) {
  notices_.say(kHardwareError + reason);
  if (child_) {
    child_->stop(settings_.stop_grace);
    relay_messages(true);
    child_.reset();
  }
  next_start_ = Clock::now() + backoff_;
  backoff_ = std::min(backoff_ * 2, settings_.max_backoff);
}

bool HardwareBridgeClient::request_tree() {
  if (!ensure_started()) return false;
  if (!tree_requested_) {
    if (!child_->write_line("tree")) {
      fail("the hardware bridge takes no requests");
      return false;
    }
    tree_requested_ = true;
  }
  // Until its first answer the bridge is opening the monitor: the request
  // stays pending from cycle to cycle up to the start limit.
  const bool starting = !answered_since_start_;
  const std::chrono::milliseconds limit = starting ? settings_.start_limit : settings_.answer_limit;
  const Clock::time_point deadline = starting ? started_at_ + limit : Clock::now() + limit;
  std::optional<std::string> line = answer(settings_.answer_limit, deadline, limit);
  if (!line) return false;
  tree_requested_ = false;
  answered_since_start_ = true;
  Outcome<HardwareTree> read = read_hardware_tree(*line, settings_.limits);
  if (!read) {
    fail(read.error());
    return false;
  }
  tree_ = read.take();
  backoff_ = settings_.first_backoff;
  if (!tree_.error.empty()) notices_.say(kHardwareError + tree_.error);
  return true;
}

bool HardwareBridgeClient::set_storage(bool on) {
  if (!child_ || tree_requested_) return false;
  if (on == storage_on_) return true;
  if (!child_->write_line(on ? "storage on" : "storage off")) {
    fail("the hardware bridge takes no requests");
    return false;
  }
  const Clock::time_point deadline = Clock::now() + settings_.answer_limit;
  std::optional<std::string> line = answer(settings_.answer_limit, deadline, settings_.answer_limit);
  if (!line) return false;
  const Outcome<Json> said = read_json(*line, JsonLimits{1024, 2});
  if (!said || !said.value().is_object() || said.value().value("storage", Json()) != Json(on)) {
    fail("unexpected answer to the storage switch: " + line->substr(0, 200));
    return false;
  }
  storage_on_ = on;
  return true;
}

}  // namespace cs::telemetry
