#include "config/metrics_settings.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace cs::config {

namespace {

constexpr std::string_view kDigestPrefix = "sha256:";

using Digest = std::array<unsigned char, crypto_hash_sha256_BYTES>;

Digest sha256(std::string_view text) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
  Digest digest;
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return digest;
}

}  // namespace

MetricsSettings metrics_settings(const Json& config) {
  MetricsSettings settings;
  auto setup = config.find("setup");
  if (setup == config.end() || !setup->is_object()) return settings;
  auto metrics = setup->find("metrics");
  if (metrics == setup->end() || !metrics->is_object()) return settings;
  if (auto enabled = metrics->find("enabled"); enabled != metrics->end() && enabled->is_boolean()) {
    settings.enabled = enabled->get<bool>();
  }
  if (auto token = metrics->find("token"); token != metrics->end() && token->is_string()) {
    settings.token = token->get<std::string>();
  }
  return settings;
}

std::string hash_scrape_token(std::string_view token) {
  const Digest digest = sha256(token);
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return std::string(kDigestPrefix) + hex.data();
}

bool scrape_token_matches(const std::string& stored, std::string_view presented) {
  if (stored.empty()) return false;
  // Both sides are digests of equal length, so the comparison takes the same
  // time wherever they differ.
  const std::string wanted = stored.rfind(kDigestPrefix, 0) == 0 ? stored : hash_scrape_token(stored);
  const std::string given = hash_scrape_token(presented);
  return wanted.size() == given.size() && sodium_memcmp(wanted.data(), given.data(), given.size()) == 0;
}

}  // namespace cs::config
