#pragma once
// The fixed waits of the screen link. The defaults are the service's; tests of
// the slow failure paths may shorten them.
#include <chrono>

namespace cs::device {

struct LinkTimings {
  std::chrono::milliseconds write_timeout{1000};   // one write try
  std::chrono::milliseconds retry_pause{50};       // after every failed try
  std::chrono::milliseconds close_before{5000};    // all tries failed: before closing
  std::chrono::milliseconds close_after{1000};     // all tries failed: after closing
  std::chrono::milliseconds failed_attempt{1000};  // after a failed connection attempt
  std::chrono::milliseconds reply_wait{1000};      // screen command to reading the reply
  std::chrono::milliseconds connected{1000};       // after a successful connection
  std::chrono::milliseconds shutdown{1000};        // final screen-off to closing
};

}  // namespace cs::device
