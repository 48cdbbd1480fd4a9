#include "foundation/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace cs {
namespace {

TEST(FormatValue, DigitCountsTable) {
  struct Case {
    Json value;
    long long i, d;
    const char* want;
  } cases[] = {
      {7, 3, 0, "007"},
      {3.14159, -1, 2, "3.14"},
      {45, -1, 2, "45.00"},
      {45.97, 3, 1, "046.0"},
      {99.5, 2, 0, "99"},
      {1234.5, 3, 1, "999.5"},
      {9.996, 1, 2, "9.00"},
      {-5, 3, 0, "-05"},
      {-12, 2, 0, "99"},
      {-3.7, 3, 2, "-03.70"},
      {0.125, 1, 2, "0.12"},
      {2.675, 1, 2, "2.67"},
      {"  42.5 ", 3, 1, "042.5"},
      {"1e3", -1, 1, "1000.0"},
      {"192.168.1.5", 3, 2, "192.168.1.5"},
      {"", 2, 1, ""},
      // more than the table: truncation toward zero, no exponent, booleans, nan
      {-0.5, -1, 0, "0"},
      {-0.5, -1, 2, "-0.50"},
      {99.9, 0, 0, "99"},
      {0.00001234567, -1, 5, "0.00001"},
      {1e20, -1, 0, "100000000000000000000"},
      {true, 2, 1, "01.0"},
      {"nan", 3, 1, "nan"},
      {std::numeric_limits<double>::quiet_NaN(), 3, 1, "nan"},
      {"12.3 KB/s", 3, 2, "12.3 KB/s"},
      {"+7", 2, 0, "07"},
      {0.5, -1, 0, "0"},
      {2.5, -1, 0, "2"},
      {0.25, -1, 1, "0.2"},
      {0.35, -1, 1, "0.3"},  // 0.35 is stored just below the halfway point
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_value(c.value, c.i, c.d), c.want) << c.value.dump() << " I=" << c.i << " D=" << c.d;
  }
}

TEST(FormatValue, UnformattableValuesThrow) {
  for (const Json& v : {Json(std::numeric_limits<double>::infinity()), Json("-inf"), Json(nullptr),
                        Json::array({1}), Json::object({{"a", 1}})}) {
    EXPECT_THROW(format_value(v, 2, 1), FormatError) << v.dump();
  }
}

TEST(PlainText, ValuesAsTheyCome) {
  struct Case {
    Json value;
    const char* want;
  } cases[] = {
      {"12.3 KB/s", "12.3 KB/s"}, {45.0, "45.0"},          {12.3, "12.3"},        {0.1, "0.1"},
      {1e-05, "1e-05"},           {1.5e16, "1.5e+16"},     {1e16, "1e+16"},       {9999999999999998.0, "9999999999999998.0"},
      {0.0001, "0.0001"},         {0.00012, "0.00012"},    {-2.5e-7, "-2.5e-07"}, {1e100, "1e+100"},
      {-0.0, "-0.0"},             {42, "42"},              {-7, "-7"},            {true, "True"},
      {false, "False"},           {nullptr, ""},           {"", ""},
      {std::numeric_limits<double>::infinity(), "inf"},   {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},  {Json::array({1, "a"}), "[1,\"a\"]"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_text(c.value), c.want) << c.value.dump();
}

TEST(ByteFormatters, SpeedStorageAndBytes) {
  struct Speed {
    double bytes;
    const char* want;
  } speeds[] = {
      {0, "0.0 B/s"},        {999, "999 B/s"},        {999.5, "1000 B/s"},   {99.95, "100.0 B/s"},
      {1000, "1.0 KB/s"},    {2500000, "2.5 MB/s"},   {-5, "-5.0 B/s"},      {12345, "12.3 KB/s"},
      {1e15, "1000000 GB/s"}, {123456, "123 KB/s"},   {99.94, "99.9 B/s"},
  };
  for (const auto& c : speeds) EXPECT_EQ(bytes_to_speed(c.bytes), c.want) << c.bytes;
  EXPECT_EQ(bytes_to_speed(3000, 2), "1.5 KB/s");

  struct Storage {
    double gb;
    const char* want;
  } storages[] = {{512, "512.0 GB"}, {1024, "1.0 TB"}, {1048576, "1.0 PB"}, {1536, "1.5 TB"}, {2147483648.0, "2048 PB"}};
  for (const auto& c : storages) EXPECT_EQ(bytes_to_storage(c.gb), c.want) << c.gb;

  struct Bytes {
    Json input;
    const char* want;
  } bytes[] = {
      {1073741824, "1.0 GB"}, {1099511627776LL, "1.0 TB"}, {"931.5 GB", "931.5 GB"}, {"2.5", "2.5 GB"},
      {1125899906842624LL, "1.0 PB"}, {0, "0.0 GB"}, {"  476.9  GB", "476.9 GB"},
  };
  for (const auto& c : bytes) EXPECT_EQ(format_bytes(c.input), c.want) << c.input.dump();
  EXPECT_THROW(format_bytes("abc GB"), std::invalid_argument);
}

}  // namespace
}  // namespace cs
