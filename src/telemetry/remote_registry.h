#pragma once
// The HTTP JSON sources: one record per source, created by the collector's
// start and the display loop's rebuild of the source lists, fetched by the
// collector's poll, its index advanced by value resolution.
#include "foundation/json.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cs::telemetry {

// One HTTP JSON source. Every field is read and written under RemoteSourceRegistry::mutex.
struct HttpGetRecord {
  std::string url;
  std::string data;      // JSON key path
  Json interval = 60;    // seconds, as the element holds it
  std::optional<std::chrono::steady_clock::time_point> start_time;
  long long cycle_indices = 0;
  Json json_data;        // last fetched document; null until the first fetch
};
using HttpGetRecordPtr = std::shared_ptr<HttpGetRecord>;

struct RemoteSourceRegistry {
  // Never held during a fetch.
  mutable std::mutex mutex;
  std::vector<HttpGetRecordPtr> http_get;  // the sources the collector polls
  // Every record made for a (url, data) pair, reused when the lists are rebuilt.
  std::map<std::pair<std::string, std::string>, HttpGetRecordPtr> config_cache;
  // The time of the custom panels the lists were made from.
  double made_from_panels_time = -1;
};

}  // namespace cs::telemetry
