#include "support/timed_gets.h"

#include <memory>

namespace cs::bench {

namespace {

std::size_t count_bytes(char*, std::size_t size, std::size_t n, void* bytes) {
  *static_cast<std::size_t*>(bytes) += size * n;
  return size * n;
}

}  // namespace

std::size_t timed_gets(benchmark::State& state, const std::string& url, curl_slist* headers) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  std::size_t bytes = 0;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  if (headers) curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, count_bytes);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &bytes);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  for (auto _ : state) {
    long status = 0;
    if (curl_easy_perform(curl.get()) != CURLE_OK) {
      state.SkipWithError("request failed");
      break;
    }
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
      state.SkipWithError("unexpected status");
      break;
    }
  }
  return bytes;
}

}  // namespace cs::bench
