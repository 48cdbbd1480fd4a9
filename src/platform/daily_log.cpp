#include "platform/daily_log.h"
#include "platform/local_time.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

namespace cs::platform {

namespace fs = std::filesystem;

LocalTime to_local_time(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const std::time_t secs = system_clock::to_time_t(t);
  const std::tm tm = local_tm(secs);
  auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms)};
}

LogClock system_log_clock() {
  return {[] { return std::chrono::system_clock::now(); }, to_local_time};
}

std::string date_text(const LocalTime& at) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", at.year, at.month, at.day);
  return buf;
}

std::string format_log_record(const LocalTime& at, std::string_view level, std::string_view message,
                              std::string_view details) {
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d,%03d", at.year, at.month, at.day, at.hour,
                at.minute, at.second, at.millisecond);
  std::string out(stamp);
  out.append(" - ").append(level).append(" - ").append(message).push_back('\n');
  if (!details.empty()) {
    out.append(details);
    if (out.back() != '\n') out.push_back('\n');
  }
  return out;
}

namespace {

// The dated files of the log folder ("app.log.YYYY-MM-DD"), oldest first.
std::vector<fs::path> dated_files(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != 18 || name.compare(0, 8, "app.log.") != 0) continue;
    bool date_like = true;
    for (std::size_t i = 8; i < name.size(); ++i) {
      const bool dash = (i == 12 || i == 15);
      if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) date_like = false;
    }
    if (date_like) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());  // the date in the name sorts by age
  return out;
}

}  // namespace

DailyLog::DailyLog(fs::path dir, LogClock clock, int keep) : dir_(std::move(dir)), clock_(std::move(clock)), keep_(keep) {
  std::error_code ec;
  fs::create_directories(dir_, ec);
  const fs::file_time_type written = fs::last_write_time(file(), ec);
  if (!ec) {
    const auto sys = std::chrono::file_clock::to_sys(written);
    day_ = date_text(clock_.local(std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys)));
  }
}

void DailyLog::rotate(const std::string& covered_day) {
  std::error_code ec;
  const fs::path dated = dir_ / ("app.log." + covered_day);
  fs::remove(dated, ec);
  fs::rename(file(), dated, ec);
  std::vector<fs::path> old = dated_files(dir_);
  for (std::size_t i = 0; old.size() > static_cast<std::size_t>(keep_) && i < old.size() - keep_; ++i) {
    fs::remove(old[i], ec);
  }
}

void DailyLog::error(std::string_view message, std::string_view details) {
  std::string record;
  try {
    const LocalTime at = clock_.local(clock_.now());
    record = format_log_record(at, "ERROR", message, details);
    const std::string today = date_text(at);
    std::lock_guard lock(mutex_);
    // A clock set back does not rotate; the file keeps its later day.
    if (!day_ || today > *day_) {
      if (day_) rotate(*day_);
      day_ = today;
    }
    std::ofstream out(file(), std::ios::binary | std::ios::app);
    out.write(record.data(), static_cast<std::streamsize>(record.size()));
    out.flush();
    if (out) return;
  } catch (...) {
  }
  if (record.empty()) record = std::string("ERROR - ").append(message).append("\n");
  std::fwrite(record.data(), 1, record.size(), stderr);
}

}  // namespace cs::platform
