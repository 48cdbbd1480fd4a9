// The first run of an installation: `cmake --install` lays out the program and
// its resource tree, the installed program starts with an empty data directory
// and the screen emulator on a pseudo-terminal, seeds its configuration from the
// shipped default, and every built-in panel reaches the screen with its elements.
//
// With CASESCREEN_SCREENSHOTS=<dir> set, the frame received for each panel is
// kept there as <panel id>.png, exactly as the emulator wrote it (docs/screenshots/ is made so).
#include "config/config_store.h"
#include "raster/decode.h"
#include "support/temp_dir.h"
#include "support/build_paths.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A child process with its output in a file; killed when the object goes away.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& cwd,
        const fs::path& log)
      : log_(log) {
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      std::vector<char*> args, envp;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      args.push_back(nullptr);
      envp.push_back(nullptr);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::string output() const { return slurp(log_); }
  bool running() {
    int status = 0;
    if (status_ < 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return status_ < 0;
  }
  int stop(std::chrono::seconds timeout) {
    ::kill(pid_, SIGTERM);
    for (auto end = std::chrono::steady_clock::now() + timeout; running() && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(20ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  fs::path log_;
};

int run(const std::vector<std::string>& argv, const fs::path& log) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Mean absolute channel difference over every 4th pixel in both directions.
double distance(const cs::raster::Image& a, const cs::raster::Image& b) {
  long long sum = 0, n = 0;
  for (int y = 0; y < a.height; y += 4) {
    for (int x = 0; x < a.width; x += 4) {
      for (int c = 0; c < 3; ++c) sum += std::abs(int(a.pixel(x, y)[c]) - int(b.pixel(x, y)[c]));
      n += 3;
    }
  }
  return double(sum) / double(n);
}

// Pixels inside the box that differ clearly from the background.
int changed_pixels(const cs::raster::Image& frame, const cs::raster::Image& background, int x0, int y0, int w, int h) {
  int changed = 0;
  for (int y = std::max(0, y0); y < std::min(frame.height, y0 + h); ++y) {
    for (int x = std::max(0, x0); x < std::min(frame.width, x0 + w); ++x) {
      for (int c = 0; c < 3; ++c) {
        if (std::abs(int(frame.pixel(x, y)[c]) - int(background.pixel(x, y)[c])) > 48) {
          ++changed;
          break;
        }
      }
    }
  }
  return changed;
}

// What the service prints when an element, a picture, a font or the configuration fails.
const std::vector<std::string> kFailureTexts = {
    "绘制失败失败", "图片加载失败", "pic图片为空", "方向参数", "direction参数", "缺少必要参数", "当前类型是其他",
    "字体缺失", "字体文件 ", "字体加载失败", "字体测量错误", "type2标签解析失败", "配置错误", "未知错误",
    "打开图片时发生错误", "json配置文件错误", "发生错误", "内置图片复制失败"};

TEST(FirstRun, InstalledLayoutShowsEveryBuiltInPanel) {
  cs::test::TempDir root;
  const fs::path prefix = root / "prefix";
  ASSERT_EQ(run({"cmake", "--install", build_paths::build_dir, "--prefix", prefix.string()}, root / "install.log"), 0)
      << slurp(root / "install.log");
  const fs::path share = prefix / "share" / "casescreen";
  const fs::path program = prefix / "lib" / "casescreen" / "casescreen";
  ASSERT_TRUE(fs::is_regular_file(program));

  // The installation's own initial password: six digits, readable by the owner only.
  const cs::Json install = cs::Json::parse(slurp(share / "install.json"));
  const std::string password = install.at("initial_password");
  EXPECT_TRUE(std::regex_match(password, std::regex("[0-9]{6}")));
  EXPECT_EQ(fs::status(share / "install.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // The package's unit, for this prefix: its own user, readiness and a watchdog.
  const std::string unit = slurp(prefix / "lib/systemd/system/casescreen.service");
  const std::vector<std::string> unit_lines = {"User=casescreen", "Type=notify", "NoNewPrivileges=yes",
                                                "ProtectSystem=strict", "ExecStart=" + program.string()};
  for (const std::string& line : unit_lines) {
    EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line;
  }
  EXPECT_EQ(unit.find("{{"), std::string::npos) << "a placeholder left in the unit";
  EXPECT_TRUE(fs::is_regular_file(share / "service_user.sh"));

  const fs::path link = root / "screen";
  const fs::path frames = root / "frames";
  fs::create_directories(frames);
  Child emulator({prefix / "lib" / "casescreen" / "casescreen-emulator", "--link", link.string(), "--port", "0",
                  "--out-dir", frames.string(), "--quiet"},
                 {"PATH=/usr/bin:/bin"}, root.path(), root / "emulator.log");
  for (int i = 0; i < 100 && !fs::exists(link) && emulator.running(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(link)) << "the screen emulator did not start: " << emulator.output();

  const fs::path data = root / "data";
  fs::create_directories(data);
  const std::string user = "cstest-firstrun-" + std::to_string(::getpid());
  Child service({program.string()},
                {"CONFIG_PATH=" + data.string(), "CASESCREEN_PORT=" + link.string(), "USER=" + user, "LOGNAME=" + user,
                 "PATH=/usr/sbin:/usr/bin:/sbin:/bin"},
                root.path(), root / "service.log");

  // The first start seeds the configuration: the shipped panels and the hash of the initial password.
  const fs::path config_file = data / "Deriziz3.json";
  for (int i = 0; i < 200 && !fs::exists(config_file); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(config_file)) << service.output();
  cs::Json config = cs::Json::parse(slurp(config_file));
  EXPECT_TRUE(cs::config::verify_password(config["credentials"]["password"], password));
  EXPECT_TRUE(cs::config::is_password_hash(config["credentials"]["password"]));
  const cs::Json shipped = cs::Json::parse(slurp(share / "Deriziz3_linux.json"));
  ASSERT_EQ(config["diy"], shipped["diy"]);

  // Show all eight built-in panels, two seconds each, as an owner could by editing the file.
  // Screenshots keep each panel for 40 s, so that its graphs show a stretch of line.
  const char* screenshots = std::getenv("CASESCREEN_SCREENSHOTS");
  const bool long_showings = screenshots != nullptr && *screenshots != '\0';
  config["mianban"] = cs::Json::array({1, 2, 3, 4, 5, 6, 7, 8});
  config["setup"]["switchTime"] = long_showings ? "40" : "2";
  cs::platform::write_file_atomic(config_file, cs::config::config_text(config), 0600);

  std::vector<cs::raster::Image> backgrounds;
  for (const cs::Json& panel : shipped["diy"]) backgrounds.push_back(cs::raster::decode_image_file(share / "sys_img" / panel["img"].get<std::string>()));
  struct Frame {
    cs::raster::Image image;
    std::string png;  // as the emulator wrote it
  };
  std::map<std::size_t, Frame> seen;  // panel index -> its latest frame
  fs::file_time_type last{};
  for (auto end = std::chrono::steady_clock::now() + (long_showings ? 400s : 90s);
       seen.size() < backgrounds.size() && std::chrono::steady_clock::now() < end && service.running();) {
    std::this_thread::sleep_for(100ms);
    std::error_code ec;
    auto stamp = fs::last_write_time(frames / "frame.png", ec);
    if (ec || stamp == last) continue;
    last = stamp;
    Frame frame{{}, slurp(frames / "frame.png")};
    try {
      frame.image = cs::raster::decode_image(frame.png);
    } catch (const cs::raster::RasterError&) {
      continue;
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < backgrounds.size(); ++i) {
      if (distance(frame.image, backgrounds[i]) < distance(frame.image, backgrounds[best])) best = i;
    }
    if (distance(frame.image, backgrounds[best]) < 24) seen[best] = std::move(frame);
  }
  const std::string output = service.output();
  for (std::size_t i = 0; i < backgrounds.size(); ++i) {
    EXPECT_TRUE(seen.count(i)) << "no frame of " << shipped["diy"][i]["id"] << "\n" << output;
  }

  // Every text and pointer draws over its panel's background; nothing reports a failure.
  int drawn = 0, checked = 0;
  std::ostringstream missing;
  for (const auto& [index, frame] : seen) {
    const cs::Json& panel = shipped["diy"][index];
    for (const cs::Json& e : panel["sensor"]) {
      const int mode = e["mode"];
      int x = e["x"], y = e["y"], w = e["width"], h = e["height"];
      if (mode == 4) x -= 40, y -= 40, w = 80, h = 80;
      if (mode != 1 && mode != 4) continue;
      ++checked;
      if (changed_pixels(frame.image, backgrounds[index], x, y, w, h) >= 5) {
        ++drawn;
      } else {
        missing << " " << panel["id"].get<std::string>() << "/" << e["itemName"].get<std::string>();
      }
    }
    if (long_showings) {
      fs::create_directories(screenshots);
      cs::platform::write_file_atomic(fs::path(screenshots) / (panel["id"].get<std::string>() + ".png"), frame.png, 0644);
    }
  }
  EXPECT_GT(checked, 0) << "no text or pointer element was checked";
  EXPECT_EQ(drawn, checked) << "not drawn:" << missing.str();
  for (const auto& text : kFailureTexts) EXPECT_EQ(output.find(text), std::string::npos) << text << "\n" << output;
  EXPECT_TRUE(fs::is_regular_file(data / "img" / "theme3_needle.png"));

  EXPECT_EQ(service.stop(30s), 0) << output;
}

}  // namespace
