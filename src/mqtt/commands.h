#pragma once
// Commands from Home Assistant: the topic and payload read into the settings
// they change, then applied through the settings page's own path.
#include "foundation/json.h"
#include "foundation/outcome.h"
#include "mqtt/reporter_state.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cs::mqtt {

// Payloads longer than this are dropped unread.
inline constexpr std::size_t kMaxCommandPayload = 64;

enum class CommandKind { screen, theme, switch_time, power_mode, next_panel };

struct Command {
  CommandKind kind = CommandKind::screen;
  Json setup_changes = Json::object();  // empty for next_panel
};

// The command that topic (below the base topic, such as "screen/set") and
// payload ask for, or why it is not valid for its entity.
Outcome<Command> read_command(std::string_view topic, std::string_view payload, bool power_modes);

// Carries the command out: its settings through config::update_setup (the
// configuration as written is returned), a next panel request to the display
// loop (nothing is returned). Throws when the file cannot be written.
std::optional<Json> apply_command(const ReporterState& state, const Command& command);

}  // namespace cs::mqtt
