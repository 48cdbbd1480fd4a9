#include "platform/local_time.h"

namespace cs::platform {

std::tm local_tm(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

}  // namespace cs::platform
