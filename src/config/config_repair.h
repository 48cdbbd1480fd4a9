#pragma once
// A Deriziz3.json that cannot serve: how to tell, and what replaces it (the
// platform's shipped configuration, with the owner's credentials and settings
// carried over where the damaged file or the last good copy still has them).
#include "foundation/json.h"
#include "config/damage_notices.h"
#include "config/paths.h"

#include <string>
#include <string_view>
#include <vector>

namespace cs::config {

// Why a parsed settings file cannot serve (not an object; `credentials` or
// `setup` not objects; a user name or password that is not text; `mianban`
// not a list of numbers; `diy` not a list of objects); empty when it can. A
// missing key is not damage: the display loop names it, a save adds it.
std::string config_fault(const Json& config);

// A settings file whose credentials carry no password yet (as shipped).
bool lacks_password(const Json& config);

// The platform's shipped configuration as a first start copies it, with the
// installation's initial password when it carries none; the built-in default
// when it cannot be read.
Json shipped_config(const Paths& paths, const std::string& initial_password);

struct RepairedConfig {
  Json config;
  std::vector<RecoveredPart> recovered;
};

// The shipped configuration with `credentials` and `setup` taken from the
// damaged text's whole part where it has them in good shape, otherwise from
// last_good (the copy the display loop read last; may be null); `mianban`
// follows the carried setup's theme and switches.
RepairedConfig repaired_config(const Paths& paths, const std::string& initial_password, std::string_view damaged_text,
                               const Json* last_good);

}  // namespace cs::config
