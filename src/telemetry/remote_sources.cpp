#include "telemetry/remote_sources.h"
#include "foundation/json_reader.h"

#include "foundation/console.h"
#include "platform/error_log.h"
#include "telemetry/fetch_pool.h"
#include "telemetry/http_fetch.h"

#include <chrono>
#include <optional>
#include <stdexcept>

namespace cs::telemetry {
namespace {

const std::string kJsonContentType = "Content-Type: application/json";

// ---- Home Assistant ----------------------------------------------------------

std::string ha_state_address(std::string base, const std::string& entity_id) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/api/states/" + entity_id;
}

// The value of one entity: its "state", or the error text the panel shows.
Json fetch_ha_state(const platform::ErrorLog& log, const std::string& address, const std::string& token,
                    const std::string& entity_id, const FetchLimits& limits) {
  std::string failure;
  try {
    HttpFetchResult r = http_fetch(address, {"Authorization: Bearer " + token, kJsonContentType}, limits);
    if (!r.transferred) {
      failure = r.error;
    } else if (r.status >= 400) {
      std::string text = "HA HTTP Error " + std::to_string(r.status);
      log.write(text, "entity " + entity_id);
      return text;
    } else {
      Outcome<Json> parsed = read_json(r.body, kRemoteJson);
      Json body = parsed ? parsed.take() : Json();
      if (!parsed) {
        failure = parsed.error();
      } else if (!body.is_object()) {
        failure = "the answer is not a JSON object";
      } else if (!body.contains("state")) {
        failure = "the answer has no \"state\" member";
      } else {
        return body["state"];
      }
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  std::string text = "HA Error: " + failure;
  log.write(text, "entity " + entity_id);
  return text;
}

void set_hass_entry(TelemetryStore& telemetry, const std::string& id, Json value) {
  std::lock_guard lock(telemetry.mutex);
  Json next = telemetry.tables.hass_sensor && telemetry.tables.hass_sensor->is_object() ? *telemetry.tables.hass_sensor
                                                                                     : Json::object();
  next[id] = std::move(value);
  telemetry.tables.hass_sensor = std::make_shared<const Json>(std::move(next));
}

// ---- HTTP JSON sources -------------------------------------------------------

using Clock = std::chrono::steady_clock;

// What a fetch needs, copied from its record under the mutex.
struct SourceJob {
  HttpGetRecordPtr record;
  std::string url;
  Json interval;
  std::optional<Clock::time_point> start_time;
  bool holds_data = false;
};

// What a fetch gives back: a new document, the held one again, or nothing.
struct SourceOutcome {
  enum Kind { kNothing, kNewData, kHeldData } kind = kNothing;
  Json data;
  Clock::time_point t{};
};

bool is_due(const SourceJob& job, Clock::time_point t) {
  if (!job.start_time) return true;
  if (!job.interval.is_number()) {
    throw std::invalid_argument("interval is not a number: " + job.interval.dump());
  }
  const double elapsed = std::chrono::duration<double>(t - *job.start_time).count();
  return elapsed >= job.interval.get<double>();
}

SourceOutcome fetch_source(const platform::ErrorLog& log, const SourceJob& job, const FetchLimits& limits) {
  SourceOutcome out;
  out.t = Clock::now();
  auto held_again = [&] {
    if (job.holds_data) out.kind = SourceOutcome::kHeldData;
    return out;
  };
  std::string failure;
  try {
    if (!is_due(job, out.t)) return out;
    HttpFetchResult r = http_fetch(job.url, {kJsonContentType}, limits);
    if (!r.transferred) {
      failure = r.error;
    } else if (r.status >= 400) {
      log.write("GET HTTP Error " + std::to_string(r.status), url_for_log(job.url));
      return held_again();
    } else {
      Outcome<Json> parsed = read_json(r.body, kRemoteJson);
      if (!parsed) {
        failure = parsed.error();
      } else if (parsed.value().is_null()) {
        log.write("返回为空: " + r.body, url_for_log(job.url));
        return held_again();
      } else {
        out.kind = SourceOutcome::kNewData;
        out.data = parsed.take();
        return out;
      }
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  log.write("GET Error: " + failure, url_for_log(job.url));
  out.kind = SourceOutcome::kNothing;
  return out;
}

}  // namespace

void poll_home_assistant(TelemetryStore& telemetry, const platform::ErrorLog& log, const std::string& ha_url,
                         const std::string& ha_token, const std::vector<std::string>& ids, const FetchLimits& limits) {
  if (ha_url.empty() || ha_token.empty() || ids.empty()) return;
  run_fetch_pool(
      ids.size(),
      [&](std::size_t i) {
        return fetch_ha_state(log, ha_state_address(ha_url, ids[i]), ha_token, ids[i], limits);
      },
      [&](std::size_t i, Json&& value) { set_hass_entry(telemetry, ids[i], std::move(value)); });
}

void poll_http_sources(RemoteSourceRegistry& remote, const platform::ErrorLog& log, const FetchLimits& limits) {
  std::vector<SourceJob> jobs;
  {
    std::lock_guard lock(remote.mutex);
    jobs.reserve(remote.http_get.size());
    for (const auto& rec : remote.http_get) {
      if (!rec) continue;
      jobs.push_back({rec, rec->url, rec->interval, rec->start_time, !rec->json_data.is_null()});
    }
  }
  run_fetch_pool(
      jobs.size(), [&](std::size_t i) { return fetch_source(log, jobs[i], limits); },
      [&](std::size_t i, SourceOutcome&& out) {
        if (out.kind == SourceOutcome::kNothing) return;
        HttpGetRecord& rec = *jobs[i].record;
        Json replaced;  // the old document is freed after the lock is released
        std::lock_guard lock(remote.mutex);
        if (out.kind == SourceOutcome::kNewData) {
          replaced.swap(rec.json_data);
          rec.json_data = std::move(out.data);
          rec.start_time = out.t;
        } else if (!rec.json_data.is_null()) {
          // The held document is given again: only its time moves on.
          rec.start_time = out.t;
        }
      });
}

}  // namespace cs::telemetry
