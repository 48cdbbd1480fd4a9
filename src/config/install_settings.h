#pragma once
#include <filesystem>
#include <string>

namespace cs::config {

// The installation's initial administrator password: "initial_password" in the
// resource directory's install.json. Without one, a random six-digit password is
// used (never shown); the owner then sets a password in Deriziz3.json by hand.
std::string read_initial_password(const std::filesystem::path& resource_dir);

}  // namespace cs::config
