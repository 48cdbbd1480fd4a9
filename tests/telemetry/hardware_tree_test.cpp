#include "telemetry/hardware_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace cs::telemetry {
namespace {

std::string node(const std::string& name, const std::string& sensors = "", const std::string& sub = "") {
  return R"({"group":"Cpu","name":")" + name + R"(","identifier":"/x/0","sensors":[)" + sensors +
         R"(],"sub":[)" + sub + "]}";
}

std::string line_of(const std::string& nodes) { return R"({"hardware":[)" + nodes + "]}"; }

// Hardware nested the given number of levels, one sensor at the bottom.
std::string nested(int levels) {
  std::string n = node("leaf", R"({"type":"Load","name":"x","value":1})");
  for (int i = 1; i < levels; ++i) n = node("level", "", n);
  return line_of(n);
}

TEST(HardwareTree, ReadsWellFormedAnswers) {
  struct Case {
    const char* what;
    std::string line;
    std::function<void(const HardwareTree&)> check;
  };
  const Case cases[] = {
      {"no hardware", R"({"hardware":[]})",
       [](const HardwareTree& t) {
         EXPECT_TRUE(t.hardware.empty());
         EXPECT_EQ(t.error, "");
       }},
      {"values: numbers, integers, null",
       line_of(node("c", R"({"type":"Load","name":"a","value":12.5},{"type":"Load","name":"b","value":-3},)"
                         R"({"type":"Power","name":"c","value":null},{"type":"Clock","name":"d","value":1.5e3})")),
       [](const HardwareTree& t) {
         ASSERT_EQ(t.hardware.size(), 1u);
         const auto& s = t.hardware[0].sensors;
         ASSERT_EQ(s.size(), 4u);
         EXPECT_EQ(s[0].type, "Load");
         EXPECT_EQ(s[0].name, "a");
         EXPECT_EQ(s[0].value, 12.5);
         EXPECT_EQ(s[1].value, -3.0);
         EXPECT_EQ(s[2].value, std::nullopt);
         EXPECT_EQ(s[3].value, 1500.0);
       }},
      {"sub-hardware kept under its hardware, escapes decoded",
       line_of(node(R"(Wi-Fi \"5G\" \u00e9\t)", "",
                    R"({"group":"SuperIO","name":"chip","identifier":"/lpc/1","sensors":)"
                    R"([{"type":"Temperature","name":"Temperature #1","value":38}],"sub":[]})") +
               "," + node("second")),
       [](const HardwareTree& t) {
         ASSERT_EQ(t.hardware.size(), 2u);
         EXPECT_EQ(t.hardware[0].name, "Wi-Fi \"5G\" \xC3\xA9\t");
         EXPECT_EQ(t.hardware[0].identifier, "/x/0");
         ASSERT_EQ(t.hardware[0].sub.size(), 1u);
         const HardwareNode& chip = t.hardware[0].sub[0];
         EXPECT_EQ(chip.group, "SuperIO");
         EXPECT_EQ(chip.identifier, "/lpc/1");
         ASSERT_EQ(chip.sensors.size(), 1u);
         EXPECT_EQ(chip.sensors[0].value, 38.0);
         EXPECT_EQ(t.hardware[1].name, "second");
       }},
      {"a tree read part-way keeps its hardware and the reason",
       R"({"hardware":[)" + node("first") + R"(],"error":"sensor read timed out"})",
       [](const HardwareTree& t) {
         ASSERT_EQ(t.hardware.size(), 1u);
         EXPECT_EQ(t.error, "sensor read timed out");
       }},
      {"unknown members and a line end are ignored", R"({"hardware":[],"version":2,"x":{"y":[1]}})" "\r\n",
       [](const HardwareTree& t) { EXPECT_TRUE(t.hardware.empty()); }},
      {"nesting up to the limit", nested(8), [](const HardwareTree& t) {
         const HardwareNode* n = &t.hardware.at(0);
         for (int i = 1; i < 8; ++i) n = &n->sub.at(0);
         EXPECT_EQ(n->name, "leaf");
         EXPECT_EQ(n->sensors.at(0).value, 1.0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome<HardwareTree> t = read_hardware_tree(c.line);
    ASSERT_TRUE(t.ok()) << t.error();
    c.check(t.value());
  }
}

TEST(HardwareTree, RefusesHostileAndBrokenLines) {
  const std::string good = line_of(node("c", R"({"type":"Load","name":"a","value":1})"));
  std::string many_nodes;
  for (int i = 0; i < 5; ++i) many_nodes += (i ? "," : "") + node("n");
  std::string many_sensors;
  for (int i = 0; i < 5; ++i) many_sensors += std::string(i ? "," : "") + R"({"type":"Load","name":"s","value":1})";
  HardwareTreeLimits small;
  small.max_bytes = 4096;
  small.max_nodes = 4;
  small.max_sensors = 4;
  struct Case {
    const char* what;
    std::string line;
    std::string error;  // contained in the message
  };
  const Case cases[] = {
      {"empty line", "", "hardware tree: "},
      {"cut in the middle", good.substr(0, good.size() / 2), "hardware tree: "},
      {"text after the answer", good + " tree", "hardware tree: "},
      {"invalid UTF-8 in a name", line_of(node("\xC3\x28")), "hardware tree: "},
      {"not an object", "[]", "not an object"},
      {"the bridge's error answer", R"({"error":"unknown request: bogus"})", "unknown request: bogus"},
      {"neither hardware nor error", R"({"storage":true})", "no \"hardware\""},
      {"error of the wrong type", R"({"hardware":[],"error":5})", "error is not a string"},
      {"hardware not a list", R"({"hardware":{}})", "hardware is not an array"},
      {"hardware entry not an object", R"({"hardware":[1]})", "hardware[0] is not an object"},
      {"missing group", R"({"hardware":[{"name":"a","identifier":"","sensors":[],"sub":[]}]})",
       R"(hardware[0] has no "group")"},
      {"name of the wrong type", R"({"hardware":[{"group":"Cpu","name":7,"identifier":"","sensors":[],"sub":[]}]})",
       "hardware[0].name is not a string"},
      {"sensors not a list", R"({"hardware":[{"group":"Cpu","name":"a","identifier":"","sensors":{},"sub":[]}]})",
       "hardware[0].sensors is not an array"},
      {"sub not a list", R"({"hardware":[{"group":"Cpu","name":"a","identifier":"","sensors":[],"sub":null}]})",
       "hardware[0].sub is not an array"},
      {"value as text", line_of(node("c", R"({"type":"Load","name":"a","value":"12"})")),
       "hardware[0].sensors[0].value is neither a number nor null"},
      {"value past the range of a double", line_of(node("c", R"({"type":"Load","name":"a","value":1e400})")),
       "overflow"},
      {"value as boolean", line_of(node("c", "", node("d", R"({"type":"Load","name":"a","value":true})"))),
       "hardware[0].sub[0].sensors[0].value is neither"},
      {"sensor without value", line_of(node("c", R"({"type":"Load","name":"a"})")),
       R"(hardware[0].sensors[0] has no "value")"},
      {"one level too deep", nested(9), "hardware nested deeper than 8 levels"},
      {"far too deep", nested(40), "JSON nested deeper than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome<HardwareTree> t = read_hardware_tree(c.line);
    ASSERT_FALSE(t.ok());
    EXPECT_NE(t.error().find(c.error), std::string::npos) << t.error();
  }

  const Case limited[] = {
      {"longer than the line limit", line_of(node(std::string(5000, 'x'))), "larger than 4096 bytes"},
      {"more hardware than allowed", line_of(many_nodes), "more than 4 hardware"},
      {"more sensors than allowed", line_of(node("c", many_sensors)), "more than 4 sensors"},
  };
  for (const Case& c : limited) {
    SCOPED_TRACE(c.what);
    Outcome<HardwareTree> t = read_hardware_tree(c.line, small);
    ASSERT_FALSE(t.ok());
    EXPECT_NE(t.error().find(c.error), std::string::npos) << t.error();
  }
}

}  // namespace
}  // namespace cs::telemetry
