#pragma once
#include <ctime>

namespace cs::test {

// A broken-down time with these fields (month 1-12), everything else zero.
inline std::tm calendar_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

}  // namespace cs::test
