#pragma once
// A real mosquitto broker on a free loopback port with a password file, and a
// client that plays Home Assistant against it.
//
//   cs::test::MqttBroker broker;              // user "casescreen", password broker.password
//   cs::test::MqttClient ha(broker);          // subscribed to "#"
//   ha.wait_for("homeassistant/+/...");       // the last payload of a topic
//   broker.kill(); broker.start();            // the same port again
#include "support/temp_dir.h"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

struct mosquitto;

namespace cs::test {

class MqttBroker {
 public:
  MqttBroker();
  ~MqttBroker();
  MqttBroker(const MqttBroker&) = delete;
  MqttBroker& operator=(const MqttBroker&) = delete;

  // Starts it (again) on its port and waits until it accepts connections.
  void start();
  // SIGKILL, as a crash would.
  void kill();

  int port() const { return port_; }
  const std::string user = "casescreen";
  const std::string password = "broker-secret-71";

 private:
  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

class MqttClient {
 public:
  using Clock = std::chrono::steady_clock;
  // Connects with the broker's user and subscribes to every topic.
  explicit MqttClient(const MqttBroker& broker);
  ~MqttClient();
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  void publish(const std::string& topic, const std::string& payload, bool retain = false);
  // The topics seen with their last payloads (retained ones included).
  std::map<std::string, std::string> topics() const;
  // How many messages have arrived on topic so far.
  long long count(const std::string& topic) const;
  // Waits until pred holds over the topics seen; throws on the timeout.
  std::map<std::string, std::string> wait_until(
      const std::function<bool(const std::map<std::string, std::string>&)>& pred,
      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Waits for a message on topic (after `after` of them) and returns its payload.
  std::string wait_for(const std::string& topic, long long after = 0,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  mosquitto* client_ = nullptr;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::map<std::string, std::string> last_;
  std::map<std::string, long long> counts_;
};

}  // namespace cs::test
