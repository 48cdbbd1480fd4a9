#include "platform/line_buffer.h"

#include <gtest/gtest.h>

namespace cs::platform {
namespace {

TEST(TakeLine, SplitsCutsAndEnds) {
  struct Case {
    const char* name;
    std::string pending;
    std::size_t max_line;
    bool ended;
    std::vector<std::string> lines;  // taken until none is left
    std::string left;
  };
  const Case cases[] = {
      {"whole lines", "one\ntwo\r\nthr", 100, false, {"one", "two"}, "thr"},
      {"rest of an ended stream", "one\nlast\r", 100, true, {"one", "last"}, ""},
      {"empty lines count", "\n\nx\n", 100, false, {"", "", "x"}, ""},
      {"line of exactly the limit", "abcd\nef", 4, false, {"abcd"}, "ef"},
      {"longer line is cut, its rest follows", "abcdefghij\n", 4, false, {"abcd", "efgh", "ij"}, ""},
      {"cut before its end has come", "abcdefg", 4, false, {"abcd"}, "efg"},
      {"nothing to take", "", 4, true, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pending = c.pending;
    std::vector<std::string> got;
    while (auto line = take_line(pending, c.max_line, c.ended)) got.push_back(*line);
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(pending, c.left);
  }
}

}  // namespace
}  // namespace cs::platform
