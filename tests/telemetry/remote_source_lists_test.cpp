#include "telemetry/remote_source_lists.h"

#include <gtest/gtest.h>

namespace cs::telemetry {
namespace {

TEST(RemoteSourceLists, RecordsAreSharedPerPairAndKeptAcrossRebuilds) {
  TelemetryStore telemetry;
  RemoteSourceRegistry remote;
  {
    std::lock_guard lock(telemetry.mutex);
    telemetry.ha_url = "http://ha.local:8123";
    telemetry.ha_token = "token";
  }
  Json panels = Json::parse(R"([
    {"sensor": [{"type": 6, "url": "http://a/", "data": "x", "interval": 10},
                {"type": 5, "label": "sensor.one"},
                {"type": 6, "url": "http://a/", "data": "x", "interval": 99}]},
    {"checked": false, "sensor": [{"type": 6, "url": "http://b/", "data": "y", "interval": 5}]}])");
  const auto* list_before = &remote.http_get;
  rebuild_remote_sources(telemetry, remote, panels);
  ASSERT_EQ(remote.http_get.size(), 3u);
  EXPECT_EQ(remote.http_get[0], remote.http_get[1]) << "one record, listed twice";
  EXPECT_EQ(remote.http_get[0]->interval, 10) << "the pair alone identifies a record";
  EXPECT_EQ(telemetry.ha_sensor, std::vector<std::string>{"sensor.one"});

  remote.http_get[2]->cycle_indices = 4;
  auto kept = remote.http_get[2];
  rebuild_remote_sources(telemetry, remote, Json::array());
  EXPECT_TRUE(remote.http_get.empty());
  rebuild_remote_sources(telemetry, remote,
                         Json::parse(R"([{"sensor": [{"type": 6, "url": "http://b/", "data": "y"}]}])"));
  ASSERT_EQ(remote.http_get.size(), 1u);
  EXPECT_EQ(remote.http_get[0], kept) << "a known pair comes back with its counter";
  EXPECT_EQ(remote.http_get[0]->cycle_indices, 4);
  EXPECT_EQ(&remote.http_get, list_before);

  {
    std::lock_guard lock(telemetry.mutex);
    telemetry.ha_token.clear();
  }
  rebuild_remote_sources(telemetry, remote, panels);
  EXPECT_TRUE(telemetry.ha_sensor.empty()) << "no entity is listed without a token";
}

}  // namespace
}  // namespace cs::telemetry
