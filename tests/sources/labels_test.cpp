// The label grammars of the sources.
#include "sources/labels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cs::sources {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(Labels, HardwareLabels) {
  EXPECT_EQ(parse_hardware_label("Cpu['AMD Ryzen 7 7840HS']['Load']['CPU Core #6']"),
            (std::vector<std::string>{"Cpu", "AMD Ryzen 7 7840HS", "Load", "CPU Core #6"}));
  EXPECT_EQ(parse_hardware_label("a.b[\" c \"]"), (std::vector<std::string>{"a", "b", "c"}));
  struct Bad {
    const char* label;
    const char* what;
  } bad[] = {{"Cpu['  ']", "标签解析错误: 空引号键"},
             {"Cpu[1abc]", "标签解析错误: 无效键名格式: 1abc"},
             {"[].,", "标签解析错误: 无效标签格式"}};
  for (const auto& b : bad) {
    try {
      parse_hardware_label(b.label);
      ADD_FAILURE() << b.label;
    } catch (const LabelError& e) {
      EXPECT_STREQ(e.what(), b.what);
    }
  }
  Json tree = {{"Cpu", {{"dev", {{"Load", 42.5}}}}}};
  EXPECT_EQ(get_hardware_value(tree, {"Cpu", "dev", "Load"}), Json(42.5));
  EXPECT_EQ(get_hardware_value(tree, {"Cpu", "dev"}), tree["Cpu"]["dev"]);
  EXPECT_EQ(get_hardware_value(tree, {"Cpu", "nope"}), Json(0.0));
  EXPECT_EQ(get_hardware_value(tree, {"Cpu", "dev", "Load", "x"}), Json(0.0));
}

TEST(Labels, Aida64Labels) {
  auto l = parse_sensor_label("SCPUUTI['CPU Utilization']");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->id, "SCPUUTI");
  EXPECT_EQ(l->display, "CPU Utilization");
  for (const char* bad : {"SCPU['']", "SCPU[CPU]", "SCPU['a']x", "['a']", "S CPU['a']"}) {
    EXPECT_FALSE(parse_sensor_label(bad)) << bad;
  }
  Json t = {{"TCPU", {{"label", "CPU"}, {"value", "45"}}}};
  CaptureStdout();
  EXPECT_EQ(get_sensor_value({"TCPU", "CPU"}, t), Json("45"));
  EXPECT_EQ(get_sensor_value({"TGPU", "GPU"}, t), Json(0));
  EXPECT_EQ(get_sensor_value({"TCPU", "CPU Package"}, t), Json(0));
  EXPECT_EQ(GetCapturedStdout(), "未找到ID: TGPU\n标签不匹配: CPU ≠ CPU Package\n");
}

TEST(Labels, Literals) {
  EXPECT_EQ(parse_subpath2("['a', \"b\", 3]"), Json::array({"a", "b", 3}));
  EXPECT_EQ(parse_subpath2("('a',)"), Json::array({"a"}));
  EXPECT_EQ(parse_subpath2("('a')"), Json("a"));
  EXPECT_EQ(parse_subpath2("-12"), Json(-12));
  EXPECT_EQ(parse_subpath2("[]"), Json::array());
  EXPECT_FALSE(parse_subpath2("['a'"));
  EXPECT_FALSE(parse_subpath2("[a]"));
  EXPECT_FALSE(parse_subpath2(""));
  // Nesting as deep as a label needs reads; deeper is no literal (the fuzzer's stack overflow).
  EXPECT_TRUE(parse_subpath2(std::string(64, '[') + std::string(64, ']')));
  EXPECT_FALSE(parse_subpath2(std::string(65, '[') + std::string(65, ']')));
  EXPECT_FALSE(parse_subpath2(std::string(200000, '[')));
}

}  // namespace
}  // namespace cs::sources
