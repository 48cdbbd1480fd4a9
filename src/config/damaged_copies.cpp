#include "config/damaged_copies.h"

#include "platform/file_replace.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace cs::config {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kStampLength = 16;  // YYYYMMDDTHHMMSSZ
constexpr int kMaxSameSecond = 99;        // copies made within one second: "-2" to "-99"

std::string copy_prefix(const fs::path& file) { return file.filename().string() + ".damaged-"; }

// The copy's place in time: its stamp and its number within the second (1 for
// the first); nothing for a name that is not a kept copy's.
std::optional<std::pair<std::string, int>> copy_order(const std::string& name, const std::string& prefix) {
  if (name.size() < prefix.size() + kStampLength || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::string stamp = name.substr(prefix.size(), kStampLength);
  const std::string rest = name.substr(prefix.size() + kStampLength);
  if (rest.empty()) return std::make_pair(std::move(stamp), 1);
  if (rest.size() < 2 || rest.size() > 3 || rest[0] != '-') return std::nullopt;
  int n = 0;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    if (rest[i] < '0' || rest[i] > '9') return std::nullopt;
    n = n * 10 + (rest[i] - '0');
  }
  return std::make_pair(std::move(stamp), n);
}

bool same_bytes(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
  std::ifstream x(a, std::ios::binary);
  std::ifstream y(b, std::ios::binary);
  char bx[1 << 15];
  char by[1 << 15];
  while (x && y) {
    x.read(bx, sizeof bx);
    y.read(by, sizeof by);
    if (x.gcount() != y.gcount() || !std::equal(bx, bx + x.gcount(), by)) return false;
  }
  return !x.bad() && !y.bad() && x.eof() && y.eof();
}

}  // namespace

std::string damaged_copy_name(const std::string& file_name, std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const sys_seconds seconds = floor<std::chrono::seconds>(when);
  const sys_days day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> time{seconds - day};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return file_name + ".damaged-" + stamp;
}

std::vector<fs::path> damaged_copies(const fs::path& file) {
  const std::string prefix = copy_prefix(file);
  std::vector<std::pair<std::pair<std::string, int>, fs::path>> found;
  std::error_code ec;
  for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (auto order = copy_order(name, prefix)) found.emplace_back(std::move(*order), it->path());
  }
  std::sort(found.begin(), found.end());
  std::vector<fs::path> out;
  for (auto& [order, path] : found) out.push_back(std::move(path));
  return out;
}

KeptCopy keep_damaged_copy(const fs::path& file, std::chrono::system_clock::time_point now) {
  std::vector<fs::path> copies = damaged_copies(file);
  if (!copies.empty() && same_bytes(file, copies.back())) return {copies.back().filename().string(), false};

  const std::string name = damaged_copy_name(file.filename().string(), now);
  // After the copies of this second, never in a place a removed one left free.
  const std::string prefix = copy_prefix(file);
  const std::string stamp = name.substr(prefix.size());
  int first = 1;
  for (const fs::path& copy : copies) {
    auto order = copy_order(copy.filename().string(), prefix);
    if (order && order->first == stamp) first = std::max(first, order->second + 1);
  }
  std::string made;
  for (int n = first; n <= kMaxSameSecond && made.empty(); ++n) {
    const std::string candidate = n == 1 ? name : name + "-" + std::to_string(n);
    if (platform::copy_to_new_file(file, file.parent_path() / candidate)) made = candidate;
  }
  if (made.empty()) throw std::runtime_error("too many copies of " + file.filename().string() + " within one second");

  copies = damaged_copies(file);
  for (std::size_t i = 0; i + kKeptDamagedCopies < copies.size(); ++i) {
    std::error_code ec;
    fs::remove(copies[i], ec);
  }
  return {made, true};
}

}  // namespace cs::config
