#include "platform/daily_log.h"

#include "support/temp_dir.h"
#include "support/calendar_time.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <set>

namespace cs::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;
using test::read_text;
using test::TempDir;
using test::write_text;

// A settable clock whose "local" time is UTC, so the tests do not depend on the
// machine's time zone.
struct TestClock {
  std::shared_ptr<system_clock::time_point> now = std::make_shared<system_clock::time_point>();

  void set(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    std::tm tm = test::calendar_time(y, mo, d, h, mi, s);
    *now = system_clock::from_time_t(timegm(&tm)) + std::chrono::milliseconds(ms);
  }

  LogClock clock() const {
    LogClock c;
    c.now = [p = now] { return *p; };
    c.local = [](system_clock::time_point t) {
      std::time_t secs = system_clock::to_time_t(t);
      std::tm tm{};
      gmtime_r(&secs, &tm);
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
      return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                       static_cast<int>(ms)};
    };
    return c;
  }
};

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

TEST(DailyLogRecord, LineFormatWithAndWithoutDetails) {
  const LocalTime at{2024, 5, 1, 13, 45, 7, 123};
  const LocalTime early{2024, 1, 2, 3, 4, 5, 6};
  struct Case {
    LocalTime at;
    std::string message, details, expected;
  } cases[] = {
      {at, "发生未捕获的异常", "", "2024-05-01 13:45:07,123 - ERROR - 发生未捕获的异常\n"},
      {early, "m", "", "2024-01-02 03:04:05,006 - ERROR - m\n"},
      {at, "未知错误", "bad element\n  at step 2", "2024-05-01 13:45:07,123 - ERROR - 未知错误\nbad element\n  at step 2\n"},
      {at, "x", "ends with a break\n", "2024-05-01 13:45:07,123 - ERROR - x\nends with a break\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_log_record(c.at, "ERROR", c.message, c.details), c.expected) << c.message;
  }
}

TEST(DailyLog, FirstRecordAfterMidnightRenamesTheFileToThePreviousDay) {
  TempDir tmp;
  const fs::path dir = tmp / "data" / "logs";  // created with its parents
  TestClock clock;
  DailyLog log(dir, clock.clock());

  clock.set(2024, 5, 1, 9, 0, 0);
  log.error("one");
  clock.set(2024, 5, 1, 23, 59, 59, 999);
  log.error("two", "detail");
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"app.log"}));

  clock.set(2024, 5, 2, 0, 0, 0, 0);
  log.error("three");
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"app.log", "app.log.2024-05-01"}));
  EXPECT_EQ(read_text(dir / "app.log.2024-05-01"),
            "2024-05-01 09:00:00,000 - ERROR - one\n2024-05-01 23:59:59,999 - ERROR - two\ndetail\n");
  EXPECT_EQ(read_text(dir / "app.log"), "2024-05-02 00:00:00,000 - ERROR - three\n");

  // A clock set back keeps writing into the current file.
  clock.set(2024, 5, 1, 23, 0, 0);
  log.error("late");
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"app.log", "app.log.2024-05-01"}));

  // Days without records leave no files: the next rotation names the day the
  // file covers, not yesterday.
  clock.set(2024, 5, 5, 8, 0, 0);
  log.error("after a gap");
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"app.log", "app.log.2024-05-01", "app.log.2024-05-02"}));
}

TEST(DailyLog, KeepsSevenDatedFilesAndLeavesOtherFilesAlone) {
  TempDir tmp;
  const fs::path dir = tmp / "logs";
  fs::create_directories(dir);
  write_text(dir / "notes.txt", "mine");
  write_text(dir / "app.log.old", "not a dated file");
  TestClock clock;
  DailyLog log(dir, clock.clock());
  const std::pair<int, int> days[] = {{2, 25}, {2, 26}, {2, 27}, {2, 28}, {2, 29}, {3, 1}, {3, 2}, {3, 3}};
  int n = 0;
  for (auto [month, day] : days) {
    clock.set(2024, month, day, 12, 0, 0);
    log.error("day " + std::to_string(++n));
  }
  // Seven rotations so far (Feb 25 .. Mar 2), seven dated files.
  EXPECT_EQ(names_in(dir).size(), 7u + 3u);
  clock.set(2024, 3, 4, 0, 0, 1);
  log.error("eighth rotation");
  EXPECT_EQ(names_in(dir),
            (std::set<std::string>{"app.log", "notes.txt", "app.log.old", "app.log.2024-02-26", "app.log.2024-02-27",
                                   "app.log.2024-02-28", "app.log.2024-02-29", "app.log.2024-03-01",
                                   "app.log.2024-03-02", "app.log.2024-03-03"}));
  EXPECT_EQ(read_text(dir / "app.log.2024-02-29"), "2024-02-29 12:00:00,000 - ERROR - day 5\n");
}

TEST(DailyLog, FileLeftFromAnEarlierRunIsRotatedUnderTheDayItWasLastWritten) {
  TempDir tmp;
  const fs::path dir = tmp / "logs";
  fs::create_directories(dir);
  write_text(dir / "app.log", "2024-04-30 22:00:00,000 - ERROR - before restart\n");
  TestClock clock;
  clock.set(2024, 4, 30, 22, 0, 0);
  fs::last_write_time(dir / "app.log", std::chrono::file_clock::from_sys(*clock.now));

  clock.set(2024, 5, 1, 7, 30, 0);
  DailyLog log(dir, clock.clock());
  log.error("after restart");
  EXPECT_EQ(read_text(dir / "app.log.2024-04-30"), "2024-04-30 22:00:00,000 - ERROR - before restart\n");
  EXPECT_EQ(read_text(dir / "app.log"), "2024-05-01 07:30:00,000 - ERROR - after restart\n");
}

}  // namespace
}  // namespace cs::platform
