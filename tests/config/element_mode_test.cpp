#include "config/element_mode.h"

#include <gtest/gtest.h>

namespace cs {
namespace {

TEST(ElementMode, StoredNumbersAndEverythingElse) {
  struct Case {
    Json stored;
    ElementMode mode;
  };
  const Case cases[] = {
      {1, ElementMode::text},       {2, ElementMode::fan},          {3, ElementMode::progress},
      {4, ElementMode::pointer},    {4.0, ElementMode::pointer},    {1.5, ElementMode::none},
      {0, ElementMode::none},       {5, ElementMode::none},         {-1, ElementMode::none},
      {"1", ElementMode::none},     {nullptr, ElementMode::none},   {true, ElementMode::none},
      {1e300, ElementMode::none},   {4294967297LL, ElementMode::none},
  };
  for (const Case& c : cases) EXPECT_EQ(element_mode(c.stored), c.mode) << c.stored.dump();
}

}  // namespace
}  // namespace cs
