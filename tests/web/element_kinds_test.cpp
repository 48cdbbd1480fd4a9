// The element kinds the editor builds its forms from: carried by the editor's
// page, with defaults that agree with what the store fills into a record.
#include "config/panel_store.h"
#include "support/web_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace cs::test {
namespace {

TEST(ElementKindsOnThePage, EveryKindWithTheStoresDefaults) {
  WebFixture web;
  HttpClient c = web.logged_in();
  testing::internal::CaptureStdout();
  HttpResult page = c.get("/custom_panel");
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(page.status, 200);
  const std::string open = R"(<script id="element-kinds" type="application/json">)";
  const std::size_t from = page.body.find(open);
  ASSERT_NE(from, std::string::npos);
  const std::size_t start = from + open.size();
  const Json kinds = Json::parse(page.body.substr(start, page.body.find("</script>", start) - start));
  std::vector<std::pair<int, std::string>> names;
  for (const Json& k : kinds) names.emplace_back(k["mode"].get<int>(), k["name"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::pair<int, std::string>>{
                       {1, "text"}, {2, "fan"}, {3, "progress"}, {4, "pointer"}, {5, "graph"},
                       {6, "picture_by_value"}}));

  // Each kind's record as the store reads it when it has none of its fields:
  // the editor's default of a field the record keeps is what the store puts there.
  Json sensor = Json::array();
  for (const Json& k : kinds) sensor.push_back({{"id", "e"}, {"mode", k["mode"]}});
  write_text(web.state->paths.custom_panels_file, Json::array({{{"id", "p"}, {"sensor", sensor}}}).dump());
  const Json stored = config::load_custom_panels(web.state->paths)[0]["sensor"];
  ASSERT_EQ(stored.size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    std::set<std::string> keys;
    for (const Json& f : kinds[i]["fields"]) {
      const std::string key = f["key"];
      EXPECT_TRUE(keys.insert(key).second) << "twice: " << key;
      for (const char* part : {"type", "label", "default"}) EXPECT_TRUE(f.contains(part)) << key << " " << part;
      if (f["type"] == "choice") {
        EXPECT_FALSE(f["choices"].empty()) << key;
      }
      if (stored[i].contains(key)) {
        EXPECT_EQ(stored[i][key], f["default"]) << kinds[i]["name"] << " " << key;
      }
    }
  }
}

}  // namespace
}  // namespace cs::test
