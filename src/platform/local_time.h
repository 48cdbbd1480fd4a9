#pragma once
// The calendar fields of a moment in the process's time zone.
#include <ctime>

namespace cs::platform {

std::tm local_tm(std::time_t t);

}  // namespace cs::platform
