#include "foundation/outcome.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace cs {
namespace {

TEST(Outcome, HoldsAValueOrItsReason) {
  Outcome<std::unique_ptr<int>> made = Outcome<std::unique_ptr<int>>::success(std::make_unique<int>(7));
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made.error(), "");
  EXPECT_EQ(*made.value(), 7);
  std::unique_ptr<int> taken = made.take();
  EXPECT_EQ(*taken, 7);

  const Outcome<std::string> refused = Outcome<std::string>::failure("no such port");
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no such port");
}

// Asking a failure for its value is refused with its reason, never read from an empty slot.
TEST(Outcome, TheValueOfAFailureIsRefused) {
  Outcome<std::string> refused = Outcome<std::string>::failure("no such port");
  const Outcome<std::string>& seen = refused;
  const auto expect_refusal = [](auto&& ask) {
    try {
      ask();
      ADD_FAILURE() << "no refusal";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "the value of a failed outcome was asked for: no such port");
    }
  };
  expect_refusal([&] { refused.value(); });
  expect_refusal([&] { seen.value(); });
  expect_refusal([&] { refused.take(); });
  EXPECT_EQ(refused.error(), "no such port");  // the refusal leaves the failure as it was
}

}  // namespace
}  // namespace cs
