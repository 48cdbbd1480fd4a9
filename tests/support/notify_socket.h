#pragma once
// A service manager's notify socket owned by a test: a unix datagram socket in
// a temporary directory. Point NOTIFY_SOCKET at path() and read what arrives.
//
//   cs::test::NotifySocket manager;
//   ::setenv("NOTIFY_SOCKET", manager.path().c_str(), 1);
//   auto m = manager.wait_for("READY=1", std::chrono::seconds(20));
#include "support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cs::test {

struct NotifyMessage {
  std::string text;  // one datagram, such as "WATCHDOG=1"
  std::chrono::steady_clock::time_point received;
};

class NotifySocket {
 public:
  NotifySocket();
  ~NotifySocket();
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  std::filesystem::path path() const { return dir_ / "notify"; }
  // The next datagram within the timeout.
  std::optional<NotifyMessage> receive(std::chrono::milliseconds timeout);
  // Datagrams until one equal to text arrives; every one received on the way
  // is kept in seen(). Throws std::runtime_error on the timeout.
  NotifyMessage wait_for(const std::string& text, std::chrono::milliseconds timeout);
  // Every datagram received for the given time.
  std::vector<NotifyMessage> collect(std::chrono::milliseconds duration);
  const std::vector<NotifyMessage>& seen() const { return seen_; }

 private:
  TempDir dir_;
  int fd_ = -1;
  std::vector<NotifyMessage> seen_;
};

// The arrival times of the messages equal to text.
std::vector<std::chrono::steady_clock::time_point> times_of(const std::vector<NotifyMessage>& messages,
                                                            const std::string& text);

}  // namespace cs::test
