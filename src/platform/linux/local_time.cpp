#include "platform/local_time.h"

namespace cs::platform {

std::tm local_tm(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace cs::platform
