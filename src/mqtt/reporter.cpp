// The reporter over libmosquitto, driven from a thread of its own with
// bounded waits: every callback runs on that thread. The Windows build's
// library has no threads of its own (and no TLS), so this loop is the one
// way it runs on either system.
#include "mqtt/reporter.h"

#include "foundation/console.h"
#include "foundation/repeat_filter.h"
#include "mqtt/commands.h"
#include "mqtt/device_identity.h"
#include "mqtt/entities.h"
#include "mqtt/mqtt_settings.h"
#include "platform/sockets.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <vector>
#include <thread>

namespace cs::mqtt {

namespace {

using Clock = std::chrono::steady_clock;

// Keep-alive of the link, in seconds.
constexpr int kKeepAlive = 30;
// One wait of the loop: also how soon a stop is seen.
constexpr int kLoopMilliseconds = 250;

// libmosquitto's own start and end, once per process.
void start_library() {
  static const bool started = [] {
    mosquitto_lib_init();
    return true;
  }();
  (void)started;
}

std::string error_words(int rc) {
  if (rc == MOSQ_ERR_ERRNO) return "connection failed: " + platform::socket_error_text(errno);
  return mosquitto_strerror(rc);
}

// The same before the broker's answer: where a connect completes after the
// call (Windows), a refused one shows as a link lost.
std::string attempt_error_words(int rc) {
  if (rc == MOSQ_ERR_CONN_LOST) return "connection failed: refused or closed before the broker answered";
  return error_words(rc);
}

}  // namespace

struct Reporter::Impl {
  Impl(const ReporterState& s, ReporterTimings t) : state(s), timings(t) {}

  struct MosquittoFree {
    void operator()(mosquitto* m) const { mosquitto_destroy(m); }
  };
  using Client = std::unique_ptr<mosquitto, MosquittoFree>;

  const ReporterState state;
  const ReporterTimings timings;
  std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;
  bool finished = false;

  // Everything below belongs to the reporter's thread.
  RepeatFilter lines{std::chrono::minutes(10)};
  MqttSettings settings;
  DeviceFacts device;
  DeviceTopics topics;
  Client client;
  bool connected = false;
  bool state_due = false;      // a command changed something: send the state at once
  bool discovery_due = false;  // Home Assistant came online
  Clock::time_point attempt_started{};
  Clock::time_point next_attempt{};
  Clock::time_point next_state{};
  Clock::time_point next_look{};
  std::chrono::seconds backoff{1};
  std::set<std::string> announced;  // config topics published since the connect
  std::vector<std::string> announced_keys;  // the state's members when they were published
  std::string refused;               // the broker's reason for refusing this attempt
  bool tls_missing = false;          // TLS is asked for and the library has none: no attempts

  bool stopping() {
    std::lock_guard lock(mutex);
    return stop;
  }

  void run() {
    start_library();
    device = this_device();
    backoff = timings.first_backoff;
    Clock::time_point next_check{};
    while (!stopping()) {
      const auto now = Clock::now();
      if (now >= next_check) {
        next_check = now + timings.settings_check;
        take_settings();
      }
      if (!settings.enabled || settings.host.empty() || tls_missing) {
        idle(next_check - Clock::now());  // nothing to do until the settings are read again
        continue;
      }
      if (!client && now >= next_attempt) begin_attempt();
      if (!client) {
        idle(std::min<Clock::duration>(next_attempt - Clock::now(), std::chrono::milliseconds(kLoopMilliseconds)));
        continue;
      }
      const int rc = mosquitto_loop(client.get(), kLoopMilliseconds, 1);
      if (rc != MOSQ_ERR_SUCCESS && client) {
        lost(connected ? error_words(rc) : attempt_error_words(rc));
        continue;
      }
      if (!connected && client && Clock::now() - attempt_started > timings.connect_answer) {
        lost("no answer from the broker");
        continue;
      }
      if (connected) {
        try {
          report();
        } catch (const std::exception& e) {
          // A value that cannot be sent (text that is no UTF-8, say): said once, tried at the next state.
          lines.say(std::string("MQTT状态发送失败: ") + e.what());
          next_state = Clock::now() + std::chrono::seconds(settings.interval);
          state_due = discovery_due = false;
        }
      }
    }
    say_goodbye();
    std::lock_guard lock(mutex);
    finished = true;
    changed.notify_all();
  }

  void idle(Clock::duration wait) {
    if (wait <= Clock::duration::zero()) return;
    std::unique_lock lock(mutex);
    changed.wait_for(lock, wait, [&] { return stop; });
  }

  void take_settings() {
    MqttSettings fresh;
    try {
      JsonSnapshot config = state.config.load_config();
      if (config && config->is_object() && config->contains("setup")) fresh = mqtt_settings(config->at("setup"));
    } catch (const std::exception&) {
      return;  // the display loop reports the file; the link stays as it is
    }
    if (fresh == settings) return;
    say_goodbye();
    settings = fresh;
    tls_missing = false;
    topics.base = effective_base_topic(settings, device.name);
    backoff = timings.first_backoff;
    next_attempt = Clock::now();
    state.broker_status.set_state(settings.enabled && !settings.host.empty() ? service::BrokerState::connecting
                                                                              : service::BrokerState::off);
  }

  void begin_attempt() {
    attempt_started = Clock::now();
    state.broker_status.set_state(service::BrokerState::connecting);
    Client fresh(mosquitto_new(device.identifier.c_str(), true, this));
    if (!fresh) {
      failed("cannot start an MQTT client");
      return;
    }
    mosquitto* m = fresh.get();
    // Nothing may be thrown through the library's C frames.
    mosquitto_connect_callback_set(m, [](mosquitto*, void* self, int rc) {
      try {
        static_cast<Impl*>(self)->on_connect(rc);
      } catch (const std::exception& e) {
        say(std::string("MQTT连接失败: ") + e.what());
      }
    });
    mosquitto_disconnect_callback_set(m,
                                      [](mosquitto*, void* self, int rc) { static_cast<Impl*>(self)->on_disconnect(rc); });
    mosquitto_message_callback_set(m, [](mosquitto*, void* self, const mosquitto_message* message) {
      try {
        static_cast<Impl*>(self)->on_message(*message);
      } catch (const std::exception& e) {
        say(std::string("MQTT命令未执行: ") + e.what());
      }
    });
    const std::string availability = topics.availability();
    int rc = mosquitto_will_set(m, availability.c_str(), 7, "offline", 1, true);
    if (rc == MOSQ_ERR_SUCCESS && !settings.username.empty()) {
      rc = mosquitto_username_pw_set(m, settings.username.c_str(),
                                     settings.password.empty() ? nullptr : settings.password.c_str());
    }
    if (rc == MOSQ_ERR_SUCCESS && settings.tls) {
      rc = mosquitto_tls_set(m, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr);
      if (rc == MOSQ_ERR_NOT_SUPPORTED) {
        // Never in the clear instead: the password would cross the network as it is.
        tls_missing = true;
        state.broker_status.set_state(service::BrokerState::tls_unavailable);
        lines.say("MQTT未连接: 此版本不支持到服务器的 TLS 连接");
        return;
      }
    }
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_connect_async(m, settings.host.c_str(), settings.port, kKeepAlive);
    if (rc != MOSQ_ERR_SUCCESS) {
      failed(attempt_error_words(rc));
      return;
    }
    client = std::move(fresh);
  }

  // An attempt that failed, or a link that was lost: the next one after the backoff.
  void failed(const std::string& why) {
    state.broker_status.set_state(service::BrokerState::connecting);
    state.broker_status.set_error(why);
    lines.say("MQTT连接失败: " + why);
    next_attempt = Clock::now() + backoff;
    backoff = std::min(backoff * 2, timings.max_backoff);
  }

  void lost(const std::string& why) {
    client.reset();
    connected = false;
    failed(refused.empty() ? why : refused);
    refused.clear();
  }

  void on_connect(int rc) {
    if (rc != 0) {
      // The broker refused (a wrong password, a client it does not accept).
      refused = mosquitto_connack_string(rc);
      return;  // the loop sees the link closed, says why and backs off
    }
    connected = true;
    backoff = timings.first_backoff;
    announced.clear();
    announced_keys.clear();
    state.broker_status.set_state(service::BrokerState::connected);
    lines.say("MQTT已连接: " + settings.host + ":" + std::to_string(settings.port));
    mosquitto* m = client.get();
    for (const std::string& topic : {topics.base + "/+/set", topics.base + "/next_panel/press",
                                     settings.discovery_prefix + "/status"}) {
      mosquitto_subscribe(m, nullptr, topic.c_str(), 1);
    }
    publish({topics.availability(), "online", true}, 1);
    discovery_due = true;
    state_due = true;
  }

  void on_disconnect(int rc) {
    if (rc == 0) return;  // our own disconnect
    connected = false;
  }

  void on_message(const mosquitto_message& message) {
    const std::string topic = message.topic != nullptr ? message.topic : "";
    if (message.payloadlen < 0 || static_cast<std::size_t>(message.payloadlen) > kMaxCommandPayload) {
      lines.say("MQTT命令过长，已丢弃: " + topic);
      return;
    }
    const std::string_view payload(static_cast<const char*>(message.payload),
                                   static_cast<std::size_t>(message.payloadlen));
    if (topic == settings.discovery_prefix + "/status") {
      if (payload == "online") discovery_due = true;
      return;
    }
    const std::string base = topics.base + "/";
    if (topic.rfind(base, 0) != 0) return;
    Outcome<Command> command = read_command(std::string_view(topic).substr(base.size()), payload,
                                            state.telemetry.power_library_ready.load());
    if (!command) {
      lines.say("MQTT命令无效，已忽略: " + command.error());
      return;
    }
    try {
      std::optional<Json> written = apply_command(state, command.value());
      if (written) written_setup = (*written)["setup"];
      state_due = true;
    } catch (const std::exception& e) {
      lines.say(std::string("MQTT命令未执行: ") + e.what());
    }
  }

  // The setup a command just wrote: the next state is made from it, not from
  // the display side's cached copy, which may not have seen the file yet.
  std::optional<Json> written_setup;

  bool publish(const Publication& p, int qos) {
    const int rc = mosquitto_publish(client.get(), nullptr, p.topic.c_str(), static_cast<int>(p.payload.size()),
                                     p.payload.data(), qos, p.retain);
    return rc == MOSQ_ERR_SUCCESS;
  }

  Json current_state() {
    Json setup;
    if (written_setup) {
      setup = std::move(*written_setup);
      written_setup.reset();
    } else {
      try {
        JsonSnapshot config = state.config.load_config();
        if (config && config->contains("setup")) setup = config->at("setup");
      } catch (const std::exception&) {
      }
    }
    return state_document(state.telemetry.snapshot_tables(), state.host_system, setup, state.telemetry.power_library_ready.load());
  }

  void report() {
    const auto now = Clock::now();
    // Once a second the entities are counted again: a value that appears
    // (the first disk probe, the first cycle) is announced without waiting
    // for the interval.
    const bool look = now >= next_look;
    if (!state_due && !discovery_due && !look && now < next_state) return;
    // A broker that reads slowly leaves packets waiting: nothing more is
    // queued behind them (the next state replaces this one, a discovery due
    // waits), so at most one round is ever pending.
    if (mosquitto_want_write(client.get())) return;
    next_look = now + std::chrono::seconds(1);
    const Json doc = current_state();
    // Which entities there are follows from the state's members alone: the
    // configs are made again only when those change.
    std::vector<std::string> keys;
    for (const auto& member : doc.items()) keys.push_back(member.key());
    const bool entities_changed = keys != announced_keys;
    if (!state_due && !discovery_due && !entities_changed && now < next_state) return;
    if (discovery_due || entities_changed) {
      std::vector<Publication> configs = discovery_messages(settings.discovery_prefix, topics, device, doc);
      std::set<std::string> topics_now;
      for (const Publication& p : configs) topics_now.insert(p.topic);
      for (const std::string& gone : announced) {
        if (!topics_now.count(gone)) publish({gone, "", true}, 1);  // an entity this machine no longer has
      }
      for (const Publication& p : configs) publish(p, 1);
      announced = std::move(topics_now);
      announced_keys = std::move(keys);
      discovery_due = false;
    }
    publish({topics.state(), doc.dump(), false}, 0);
    state_due = false;
    next_state = now + std::chrono::seconds(settings.interval);
  }

  // A clean stop: "offline", then the disconnect, within a bounded wait.
  void say_goodbye() {
    if (client && connected) {
      publish({topics.availability(), "offline", true}, 1);
      const auto until = Clock::now() + std::chrono::milliseconds(500);
      while (mosquitto_want_write(client.get()) && Clock::now() < until) {
        if (mosquitto_loop(client.get(), 50, 1) != MOSQ_ERR_SUCCESS) break;
      }
      mosquitto_disconnect(client.get());
      mosquitto_loop(client.get(), 50, 1);
    }
    client.reset();
    connected = false;
    announced.clear();
    announced_keys.clear();
  }
};

Reporter::Reporter(const ReporterState& state, ReporterTimings timings) : impl_(std::make_shared<Impl>(state, timings)) {
  std::thread([impl = impl_] { impl->run(); }).detach();
}

Reporter::~Reporter() {
  std::unique_lock lock(impl_->mutex);
  impl_->stop = true;
  impl_->changed.notify_all();
  // A thread held up in a name look-up keeps its own reference and ends later.
  impl_->changed.wait_for(lock, impl_->timings.stop_wait, [&] { return impl_->finished; });
}

}  // namespace cs::mqtt
