#include "foundation/repeat_filter.h"

#include <gtest/gtest.h>

namespace cs {
namespace {

using namespace std::chrono_literals;
using Clock = RepeatFilter::Clock;

// Occurrences at given seconds, and what each printed ("" for nothing).
TEST(RepeatFilter, PrintsOnceThenCountsAtMostEveryPeriod) {
  struct Step {
    int at_s;
    const char* text;
    const char* printed;
  };
  const Step steps[] = {
      {0, "无法读取任何温度", "无法读取任何温度"},
      {1, "无法读取任何温度", ""},
      {2, "自定义面板: False", "自定义面板: False"},  // another text shows at once
      {3, "无法读取任何温度", ""},
      {599, "无法读取任何温度", ""},
      {600, "无法读取任何温度", "无法读取任何温度 … (repeated 4 times)"},
      {601, "无法读取任何温度", ""},
      {1200, "无法读取任何温度", "无法读取任何温度 … (repeated 2 times)"},
      {1200, "自定义面板: True", "自定义面板: True"},
      // Not seen for a whole period: new again.
      {1900, "自定义面板: False", "自定义面板: False"},
      {1901, "自定义面板: False", ""},
  };
  RepeatFilter filter(600s);
  const Clock::time_point start{};
  for (const Step& s : steps) {
    const std::optional<std::string> line = filter.line_for(s.text, start + std::chrono::seconds(s.at_s));
    EXPECT_EQ(line.value_or(""), s.printed) << s.at_s << " " << s.text;
  }
}

TEST(RepeatFilter, KeepsABoundedNumberOfTexts) {
  RepeatFilter filter(600s, 4);
  const Clock::time_point start{};
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(filter.line_for("line " + std::to_string(i), start + std::chrono::seconds(i)).has_value()) << i;
  }
  // The oldest were forgotten to make room, so they print again; the newest are still counted.
  EXPECT_TRUE(filter.line_for("line 0", start + 101s).has_value());
  EXPECT_FALSE(filter.line_for("line 99", start + 102s).has_value());
}

}  // namespace
}  // namespace cs
