#pragma once
// One HTTP GET through libcurl with the remote sources' limits: 3 s to connect,
// abort after 5 s without data, certificates verified, http and https only, a cap
// on the body size. Safe to call from several threads at once.
#include <cstddef>
#include <string>
#include <vector>

namespace cs::telemetry {

inline constexpr long kConnectTimeoutSeconds = 3;
inline constexpr long kReadTimeoutSeconds = 5;
inline constexpr std::size_t kMaxBodyBytes = 4 * 1024 * 1024;

struct HttpFetchResult {
  bool transferred = false;  // an HTTP answer arrived in full
  long status = 0;           // its status code
  std::string body;
  std::string error;         // why no answer arrived, when !transferred
};

// headers are whole header lines such as "Content-Type: application/json".
HttpFetchResult http_fetch(const std::string& url, const std::vector<std::string>& headers,
                           std::size_t max_body = kMaxBodyBytes);

// The address as far as a log line may show it: no user, password or query.
std::string url_for_log(const std::string& url);

}  // namespace cs::telemetry
