#pragma once
// The metrics page's settings, `setup.metrics` in Deriziz3.json:
// {"enabled": false, "token": ""}. A missing key means its default. The token
// is kept as "sha256:" and the hex digest of the scraper's token; a hand-written
// plain token is accepted as well.
#include "foundation/json.h"

#include <string>
#include <string_view>

namespace cs::config {

struct MetricsSettings {
  bool enabled = false;
  std::string token;  // as stored; empty: the page is open
};

// The settings in config; anything of the wrong type counts as its default.
MetricsSettings metrics_settings(const Json& config);

// The stored form of a scraper's token.
std::string hash_scrape_token(std::string_view token);
// true when presented is the token that stored holds, compared in constant time.
bool scrape_token_matches(const std::string& stored, std::string_view presented);

}  // namespace cs::config
