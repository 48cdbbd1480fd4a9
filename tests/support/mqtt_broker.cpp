#include "support/mqtt_broker.h"

#include "support/free_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace cs::test {

namespace {

bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Runs argv to its end with its output in log; its exit status.
int run(const std::vector<std::string>& args, const std::filesystem::path& log) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string current_user() {
  const passwd* pw = ::getpwuid(::getuid());
  return pw != nullptr ? pw->pw_name : "root";
}

}  // namespace

MqttBroker::MqttBroker() : port_(free_loopback_port()) {
  const auto passwords = dir_ / "passwd";
  if (run({"/usr/bin/mosquitto_passwd", "-c", "-b", passwords.string(), user, password}, dir_ / "passwd.log") != 0) {
    throw std::runtime_error("mosquitto_passwd failed: " + read_text(dir_ / "passwd.log"));
  }
  write_text(dir_ / "broker.conf", "listener " + std::to_string(port_) + " 127.0.0.1\n" +
                                       "allow_anonymous false\n"
                                       "password_file " + passwords.string() + "\n" +
                                       "persistence false\n"
                                       // Started as root it would drop to the mosquitto user, who cannot
                                       // read this directory: it stays the test's user.
                                       "user " + current_user() + "\n");
  start();
}

MqttBroker::~MqttBroker() { kill(); }

void MqttBroker::start() {
  if (pid_ > 0) return;
  const std::string conf = (dir_ / "broker.conf").string();
  const std::string log = (dir_ / "broker.log").string();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execl("/usr/sbin/mosquitto", "mosquitto", "-c", conf.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!accepts(port_)) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("mosquitto ended at start: " + read_text(log));
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("mosquitto never listened");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void MqttBroker::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

MqttClient::MqttClient(const MqttBroker& broker) {
  mosquitto_lib_init();
  client_ = mosquitto_new(nullptr, true, this);
  if (client_ == nullptr) throw std::runtime_error("mosquitto_new failed");
  mosquitto_username_pw_set(client_, broker.user.c_str(), broker.password.c_str());
  mosquitto_connect_callback_set(client_, [](mosquitto* m, void*, int rc) {
    if (rc == 0) mosquitto_subscribe(m, nullptr, "#", 1);
  });
  mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* msg) {
    auto* me = static_cast<MqttClient*>(self);
    std::lock_guard lock(me->mutex_);
    me->last_[msg->topic] = std::string(static_cast<const char*>(msg->payload), static_cast<std::size_t>(msg->payloadlen));
    ++me->counts_[msg->topic];
    me->arrived_.notify_all();
  });
  mosquitto_reconnect_delay_set(client_, 1, 2, false);
  if (mosquitto_connect(client_, "127.0.0.1", broker.port(), 30) != MOSQ_ERR_SUCCESS) {
    throw std::runtime_error("the test client cannot connect");
  }
  mosquitto_loop_start(client_);
}

MqttClient::~MqttClient() {
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, true);
  mosquitto_destroy(client_);
}

void MqttClient::publish(const std::string& topic, const std::string& payload, bool retain) {
  if (mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain) !=
      MOSQ_ERR_SUCCESS) {
    throw std::runtime_error("the test client cannot publish to " + topic);
  }
}

std::map<std::string, std::string> MqttClient::topics() const {
  std::lock_guard lock(mutex_);
  return last_;
}

long long MqttClient::count(const std::string& topic) const {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(topic);
  return it == counts_.end() ? 0 : it->second;
}

std::map<std::string, std::string> MqttClient::wait_until(
    const std::function<bool(const std::map<std::string, std::string>&)>& pred, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, timeout, [&] { return pred(last_); })) {
    std::string seen;
    for (const auto& [topic, payload] : last_) seen += "\n  " + topic + " = " + payload.substr(0, 200);
    throw std::runtime_error("the awaited MQTT messages never came; seen:" + seen);
  }
  return last_;
}

std::string MqttClient::wait_for(const std::string& topic, long long after, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  auto counted = [&] {
    auto it = counts_.find(topic);
    return it != counts_.end() && it->second > after;
  };
  if (!arrived_.wait_for(lock, timeout, counted)) throw std::runtime_error("no message on " + topic);
  return last_.at(topic);
}

}  // namespace cs::test
