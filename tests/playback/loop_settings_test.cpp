#include "playback/loop_settings.h"

#include <gtest/gtest.h>

namespace cs {
namespace {

TEST(LoopSettings, WholeNumbers) {
  struct Case {
    const char* json;
    long long expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"5", 5}, {"\"5\"", 5}, {"\" 12 \"", 12}, {"7.9", 7}, {"-2.5", -2}, {"\"-3\"", -3}, {"0", 0}, {"true", 1}}) {
    EXPECT_EQ(whole_number(Json::parse(c.json)), c.expected) << c.json;
  }
  for (const char* bad : {"\"5.0\"", "\"abc\"", "\"\"", "null", "[]", "\"1e3\""}) {
    EXPECT_THROW(whole_number(Json::parse(bad)), SettingError) << bad;
  }
}

TEST(LoopSettings, RefreshFallsBackToOneSecond) {
  struct Case {
    const char* setup;
    double expected;
  };
  for (const Case& c : std::initializer_list<Case>{{R"({"refresh": 0.5})", 0.5},
                                                  {R"({"refresh": "2"})", 2},
                                                  {R"({"refresh": 0})", 0},
                                                  {R"({"refresh": -1})", 1},
                                                  {R"({"refresh": "fast"})", 1},
                                                  {R"({"refresh": null})", 1},
                                                  {R"({})", 1}}) {
    EXPECT_DOUBLE_EQ(refresh_seconds(Json::parse(c.setup)), c.expected) << c.setup;
  }
}

TEST(LoopSettings, PlaylistCountsFromOneAndFromTheEnd) {
  Json config = Json::parse(R"({"diy": [{"id": "a"}, {"id": "b"}, {"id": "c"}], "mianban": []})");
  struct Case {
    const char* mianban;
    std::vector<std::string> ids;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"[2, 1]", {"b", "a"}}, {"[0]", {"c"}}, {"[-1]", {"b"}}, {"[3, 3]", {"c", "c"}}, {"[]", {}}}) {
    config["mianban"] = Json::parse(c.mianban);
    Json playlist = build_playlist(config);
    std::vector<std::string> ids;
    for (const Json& p : playlist) ids.push_back(p["id"]);
    EXPECT_EQ(ids, c.ids) << c.mianban;
  }
  for (const char* bad : {"[4]", "[-3]"}) {
    config["mianban"] = Json::parse(bad);
    EXPECT_THROW(build_playlist(config), SettingError) << bad;
  }
  EXPECT_THROW(build_playlist(Json::parse(R"({"diy": []})")), SettingError) << "missing mianban";
}

}  // namespace
}  // namespace cs
