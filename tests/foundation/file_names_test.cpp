#include "foundation/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace cs {
namespace {

TEST(FileNames, OnlyPlainNamesAddressAFile) {
  for (const char* bad : {"", ".", "..", "a/b", "..\\x", "img/we\\ird.png", "/etc/passwd"}) {
    EXPECT_FALSE(plain_file_name(bad)) << bad;
  }
  EXPECT_FALSE(plain_file_name(std::string("a\0b", 3)));
  for (const char* good : {"p1.png", "..png", "a b.jpg", "温度.png", "..."}) EXPECT_TRUE(plain_file_name(good)) << good;
}

}  // namespace
}  // namespace cs
