#pragma once
// One HTTP GET through libcurl with the remote sources' limits: 3 s to connect,
// abort after 5 s without data, certificates verified, http and https only, a cap
// on the body size. Safe to call from several threads at once.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace cs::telemetry {

// The limits of one fetch. The defaults are the service's; tests of the slow
// failure paths may shorten the time-outs (whole seconds, at least one).
struct FetchLimits {
  std::chrono::seconds connect_timeout{3};
  std::chrono::seconds read_timeout{5};  // less than one byte per second for this long
  std::size_t max_body = 4 * 1024 * 1024;
};

struct HttpFetchResult {
  bool transferred = false;  // an HTTP answer arrived in full
  long status = 0;           // its status code
  std::string body;
  std::string error;         // why no answer arrived, when !transferred
  bool connect_failed = false;  // no connection was made: the name or the host refused, or the connect timed out
};

// headers are whole header lines such as "Content-Type: application/json".
HttpFetchResult http_fetch(const std::string& url, const std::vector<std::string>& headers,
                           const FetchLimits& limits = {});

// The address as far as a log line may show it: no user, password or query.
std::string url_for_log(const std::string& url);

}  // namespace cs::telemetry
