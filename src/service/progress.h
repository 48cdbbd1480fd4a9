#pragma once
// How far the service's threads have got, for the service manager: the
// display loop and the collector each count their passes, the web server says
// when its port listens, and the display loop says in words what it shows.
// Read by the service watch (service_watch.h).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace cs::service {

// The web server's port: ready is reported once it listens, or once it could
// not (the screen goes on without its admin pages, as the output says).
enum class WebPort { starting, listening, failed };

struct ServiceProgress {
  std::atomic<std::uint64_t> display_passes{0};    // every tick, and every try to find the screen
  // Every cycle (failed ones too), its remote polls, and every disk probed: a
  // cycle that waits on slow disks or sources is still moving.
  std::atomic<std::uint64_t> collector_steps{0};
  std::atomic<WebPort> web_port{WebPort::starting};

  // What the screen shows, such as "screen connected, panel 2 of 4".
  void set_status(std::string text) {
    std::lock_guard lock(status_mutex_);
    status_ = std::move(text);
  }
  std::string status() const {
    std::lock_guard lock(status_mutex_);
    return status_;
  }

 private:
  mutable std::mutex status_mutex_;
  std::string status_;
};

}  // namespace cs::service
