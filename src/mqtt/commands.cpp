#include "mqtt/commands.h"

#include "config/setup_update.h"
#include "mqtt/entities.h"
#include "playback/loop_settings.h"

#include <charconv>

namespace cs::mqtt {

namespace {

// The payload as a console line may show it: printable ASCII, the rest as "?".
std::string quoted(std::string_view payload) {
  std::string out = "'";
  for (unsigned char c : payload) out += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  return out + "'";
}

// The index of payload in names, or -1.
long long index_of(const std::vector<std::string>& names, std::string_view payload) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == payload) return static_cast<long long>(i);
  }
  return -1;
}

}  // namespace

Outcome<Command> read_command(std::string_view topic, std::string_view payload, bool power_modes) {
  Command c;
  if (topic == "screen/set") {
    if (payload != "ON" && payload != "OFF") return Outcome<Command>::failure("screen: not ON or OFF: " + quoted(payload));
    c.kind = CommandKind::screen;
    c.setup_changes["offDisplay"] = payload == "ON";
  } else if (topic == "theme/set") {
    c.kind = CommandKind::theme;
    if (payload == kCustomPanelsName) {
      c.setup_changes["customPanel"] = true;
    } else {
      const long long theme = index_of(theme_names(), payload);
      if (theme < 0) return Outcome<Command>::failure("theme: no such theme: " + quoted(payload));
      c.setup_changes["theme"] = theme;
      c.setup_changes["customPanel"] = false;
    }
  } else if (topic == "switch_time/set") {
    c.kind = CommandKind::switch_time;
    // Home Assistant sends a number entity's value as "10" or "10.0".
    std::string_view text = payload;
    if (text.size() > 2 && text.substr(text.size() - 2) == ".0") text.remove_suffix(2);
    long long seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < playback::kSwitchTime.min ||
        seconds > playback::kSwitchTime.max) {
      return Outcome<Command>::failure("switch_time: not a whole number of seconds from " +
                                       std::to_string(playback::kSwitchTime.min) + " to " +
                                       std::to_string(playback::kSwitchTime.max) + ": " + quoted(payload));
    }
    c.setup_changes["switchTime"] = std::to_string(seconds);  // stored as the settings page stores it
  } else if (topic == "power_mode/set") {
    if (!power_modes) return Outcome<Command>::failure("power_mode: the power library is not loaded");
    c.kind = CommandKind::power_mode;
    const long long mode = index_of(power_mode_names(), payload);
    if (mode < 0) return Outcome<Command>::failure("power_mode: no such mode: " + quoted(payload));
    c.setup_changes["operationMode"] = mode;
  } else if (topic == "next_panel/press") {
    if (payload != "PRESS") return Outcome<Command>::failure("next_panel: not PRESS: " + quoted(payload));
    c.kind = CommandKind::next_panel;
  } else {
    return Outcome<Command>::failure("no such command: " + quoted(topic));
  }
  return Outcome<Command>::success(std::move(c));
}

std::optional<Json> apply_command(const ReporterState& state, const Command& command) {
  if (command.kind == CommandKind::next_panel) {
    ++state.next_panel_requests;
    return std::nullopt;
  }
  return config::update_setup(state.config, command.setup_changes);
}

}  // namespace cs::mqtt
