#include "power/power_profiles.h"

namespace cs {

// Placeholder until power profiles land: nothing is loaded or applied.
struct PowerProfiles::Impl {};
PowerProfiles::PowerProfiles(const std::filesystem::path&) : impl_(std::make_unique<Impl>()) {}
PowerProfiles::~PowerProfiles() = default;
void PowerProfiles::kaishi_linux(long long, long long) {}

}  // namespace cs
