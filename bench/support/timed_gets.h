#pragma once
// GETs of one address timed by a benchmark, over one kept connection.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstddef>
#include <string>

namespace cs::bench {

// Fetches url (with headers, may be null) once per iteration of state; a failed
// request or a status other than 200 ends the run with an error on the state.
// Returns the bytes of the answers' bodies.
std::size_t timed_gets(benchmark::State& state, const std::string& url, curl_slist* headers = nullptr);

}  // namespace cs::bench
