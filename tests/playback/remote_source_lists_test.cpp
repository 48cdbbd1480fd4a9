#include "playback/remote_source_lists.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace cs::playback {
namespace {

TEST(RemoteSourceLists, RecordsAreSharedPerPairAndKeptAcrossRebuilds) {
  test::TempDir dir;
  service::AppState state(config::make_paths(dir.path(), dir.path()), "x");
  {
    std::lock_guard lock(state.telemetry_mutex);
    state.ha_url = "http://ha.local:8123";
    state.ha_token = "token";
  }
  Json panels = Json::parse(R"([
    {"sensor": [{"type": 6, "url": "http://a/", "data": "x", "interval": 10},
                {"type": 5, "label": "sensor.one"},
                {"type": 6, "url": "http://a/", "data": "x", "interval": 99}]},
    {"checked": false, "sensor": [{"type": 6, "url": "http://b/", "data": "y", "interval": 5}]}])");
  const auto* list_before = &state.http_get;
  rebuild_remote_sources(state, panels);
  ASSERT_EQ(state.http_get.size(), 3u);
  EXPECT_EQ(state.http_get[0], state.http_get[1]) << "one record, listed twice";
  EXPECT_EQ(state.http_get[0]->interval, 10) << "the pair alone identifies a record";
  EXPECT_EQ(state.ha_sensor, std::vector<std::string>{"sensor.one"});

  state.http_get[2]->cycle_indices = 4;
  auto kept = state.http_get[2];
  rebuild_remote_sources(state, Json::array());
  EXPECT_TRUE(state.http_get.empty());
  rebuild_remote_sources(state, Json::parse(R"([{"sensor": [{"type": 6, "url": "http://b/", "data": "y"}]}])"));
  ASSERT_EQ(state.http_get.size(), 1u);
  EXPECT_EQ(state.http_get[0], kept) << "a known pair comes back with its counter";
  EXPECT_EQ(state.http_get[0]->cycle_indices, 4);
  EXPECT_EQ(&state.http_get, list_before);

  {
    std::lock_guard lock(state.telemetry_mutex);
    state.ha_token.clear();
  }
  rebuild_remote_sources(state, panels);
  EXPECT_TRUE(state.ha_sensor.empty()) << "no entity is listed without a token";
}

}  // namespace
}  // namespace cs::playback
