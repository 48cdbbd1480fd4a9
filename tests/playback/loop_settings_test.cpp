#include "playback/loop_settings.h"

#include <gtest/gtest.h>

namespace cs::playback {
namespace {

TEST(LoopSettings, WholeNumbersAndTheirRanges) {
  struct Case {
    const char* json;
    long long expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"5", 5}, {"\"5\"", 5}, {"\" 12 \"", 12}, {"7.9", 7}, {"-2.5", -2}, {"\"-3\"", -3}, {"0", 0}, {"true", 1}}) {
    EXPECT_EQ(json_to_int(Json::parse(c.json)), c.expected) << c.json;
  }
  for (const char* bad : {"\"5.0\"", "\"abc\"", "\"\"", "null", "[]", "\"1e3\""}) {
    EXPECT_THROW(json_to_int(Json::parse(bad)), SettingError) << bad;
  }
  // Whole numbers outside a setting's range fall back to its default and say why;
  // a value that is not a whole number stays an error of the configuration.
  struct Ranged {
    const char* setup;
    long long expected;
    bool complains;
  };
  for (const Ranged& c : std::initializer_list<Ranged>{{R"({"switchTime": "9999999999"})", 5, true},
                                                      {R"({"switchTime": 0})", 5, true},
                                                      {R"({"switchTime": -3})", 5, true},
                                                      {R"({"switchTime": 1e300})", 5, true},
                                                      {R"({"switchTime": "12"})", 12, false},
                                                      {R"({"switchTime": 604800})", 604800, false}}) {
    std::string problem;
    EXPECT_EQ(whole_setting(Json::parse(c.setup), kSwitchTime, &problem), c.expected) << c.setup;
    EXPECT_EQ(!problem.empty(), c.complains) << c.setup << " " << problem;
  }
  for (const char* bad : {R"({"switchTime": "1.5"})", R"({})", R"({"switchTime": null})"}) {
    EXPECT_THROW(whole_setting(Json::parse(bad), kSwitchTime), SettingError) << bad;
  }
}

TEST(LoopSettings, RefreshFallsBackToOneSecond) {
  struct Case {
    const char* setup;
    double expected;
  };
  for (const Case& c : std::initializer_list<Case>{{R"({"refresh": 0.5})", 0.5},
                                                  {R"({"refresh": "2"})", 2},
                                                  {R"({"refresh": "0.5"})", 0.5},
                                                  {R"({"refresh": 0})", 0},
                                                  {R"({"refresh": -1})", 1},
                                                  {R"({"refresh": "fast"})", 1},
                                                  {R"({"refresh": null})", 1},
                                                  {R"({"refresh": 3600})", 3600},
                                                  {R"({"refresh": "99999999"})", 1},
                                                  {R"({"refresh": 1e308})", 1},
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
}  // namespace cs::playback
