#pragma once
// The daily error log file: "app.log" in a folder, one record per error with
// the local time, the level and the message on one line and the details on the
// lines below. At the first record of a new local day the old file is renamed
// to "app.log." + the day it covers (YYYY-MM-DD); at most `keep` dated files
// stay, the oldest go. Portable: the Windows error log writes through it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace cs::platform {

// A moment as the local wall clock shows it.
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// The local time of a moment, in the process's time zone.
LocalTime to_local_time(std::chrono::system_clock::time_point t);

// "YYYY-MM-DD HH:MM:SS,mmm - LEVEL - message", then the details (when there are
// any) on the following lines; ends with a line break.
std::string format_log_record(const LocalTime& at, std::string_view level, std::string_view message,
                              std::string_view details);

// "YYYY-MM-DD"
std::string date_text(const LocalTime& at);

// Where the log takes the time and the time zone from; tests give their own.
struct LogClock {
  std::function<std::chrono::system_clock::time_point()> now;
  std::function<LocalTime(std::chrono::system_clock::time_point)> local;
};

// The system clock in the process's time zone.
LogClock system_log_clock();

class DailyLog {
 public:
  static constexpr int kKeepDays = 7;

  // Creates dir with its parents. An app.log left from an earlier run counts as
  // covering the day it was last written.
  explicit DailyLog(std::filesystem::path dir, LogClock clock = system_log_clock(), int keep = kKeepDays);

  // Writes one ERROR record, rotating first when the local day has changed.
  // Never throws; a record that cannot be written goes to standard error.
  void error(std::string_view message, std::string_view details = {});

  std::filesystem::path file() const { return dir_ / "app.log"; }

 private:
  void rotate(const std::string& covered_day);

  std::mutex mutex_;
  std::filesystem::path dir_;
  LogClock clock_;
  int keep_;
  std::optional<std::string> day_;  // the day app.log covers; none while there is no file
};

}  // namespace cs::platform
