#pragma once
// Seeding of Deriziz3.json from the platform's shipped default at start-up.
#include "config/paths.h"

#include <string>

namespace cs::playback {

// Seeds Deriziz3.json from the shipped default when it is missing and hands it
// to the invoking user. The shipped default carries no password: an empty one
// is replaced by the hash of the installation's initial password.
void seed_config(const config::Paths& paths, const std::string& initial_password);

}  // namespace cs::playback
