#include "config/config_store.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

namespace cs::config {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_text;

struct StoreInTempDir {
  TempDir dir;
  Paths paths = make_paths(dir.path(), dir.path());
  ConfigStore store{paths, "246810"};
};

void set_mtime(const fs::path& p, double seconds) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(ConfigText, DefaultIsWrittenInTheExactFormWithAHashedOwnerOnlyPassword) {
  StoreInTempDir s;
  s.store.write_config(default_config(s.store.initial_password()));
  std::string text = read_text(s.paths.config_file);

  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex("\"password\": \"(\\$argon2id\\$[^\"]+)\"")));
  EXPECT_TRUE(verify_password(m[1].str(), "246810"));
  EXPECT_FALSE(verify_password(m[1].str(), "246811"));

  const std::string expected =
      "{\n"
      "  \"credentials\": {\n"
      "    \"username\": \"admin\",\n"
      "    \"password\": \"" + m[1].str() + "\"\n"
      "  },\n"
      "  \"setup\": {\n"
      "    \"type\": 1,\n"
      "    \"offDisplay\": true,\n"
      "    \"controlParams\": true,\n"
      "    \"controlDiskTemp\": true,\n"
      "    \"language\": 0,\n"
      "    \"switchTime\": \"5\",\n"
      "    \"operationMode\": 0,\n"
      "    \"theme\": 0,\n"
      "    \"customPanel\": false,\n"
      "    \"diskUpdate\": 300,\n"
      "    \"ha_url\": \"\",\n"
      "    \"ha_token\": \"\",\n"
      "    \"refresh\": 1\n"
      "  }\n"
      "}";
  EXPECT_EQ(text, expected);

  struct stat st {};
  ASSERT_EQ(::stat(s.paths.config_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ConfigText, KeepsKeyOrderNonAsciiAndEmptyContainers) {
  Json v = Json::parse(R"({"z": 1, "名字": "面板", "a": [], "o": {}, "n": [1.5, {"b": null}]})");
  EXPECT_EQ(config_text(v),
            "{\n  \"z\": 1,\n  \"名字\": \"面板\",\n  \"a\": [],\n  \"o\": {},\n  \"n\": [\n    1.5,\n"
            "    {\n      \"b\": null\n    }\n  ]\n}");
}

TEST(Passwords, PlainStoredPasswordVerifiesAndIsHashedAtTheNextWrite) {
  StoreInTempDir s;
  write_text(s.paths.config_file, R"({"credentials": {"username": "admin", "password": "secret"}, "extra": 7})");
  Json config = s.store.get_config();
  EXPECT_TRUE(verify_password(config["credentials"]["password"], "secret"));
  EXPECT_FALSE(verify_password(config["credentials"]["password"], "secre"));
  EXPECT_FALSE(verify_password(config["credentials"]["password"], ""));
  s.store.write_config(config);
  Json stored = Json::parse(read_text(s.paths.config_file));
  std::string hashed = stored["credentials"]["password"];
  EXPECT_TRUE(is_password_hash(hashed));
  EXPECT_TRUE(verify_password(hashed, "secret"));
  EXPECT_EQ(stored["extra"], 7) << "unknown keys survive a write-back";
}

TEST(GetConfig, CreatesAMissingFileAndRepairsBlankOrBrokenOnes) {
  StoreInTempDir s;
  Json created = s.store.get_config();
  EXPECT_EQ(created["setup"]["switchTime"], "5");
  EXPECT_TRUE(fs::exists(s.paths.config_file));

  for (const std::string broken : {"\n\n\n", "{\"credentials\": "}) {
    write_text(s.paths.config_file, broken);
    testing::internal::CaptureStdout();
    Json repaired = s.store.get_config();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("配置文件错误: ", 0), 0u) << out;
    EXPECT_NE(out.find("，恢复默认配置..."), std::string::npos);
    if (broken == "\n\n\n") {
      EXPECT_NE(out.find("配置文件为空"), std::string::npos);
    }
    EXPECT_EQ(repaired["setup"]["refresh"], 1);
    EXPECT_NO_THROW(Json::parse(read_text(s.paths.config_file)));
    EXPECT_FALSE(Json::parse(read_text(s.paths.config_file)).contains("mianban"));
  }
}

TEST(LoadConfig, RereadsOnlyWhenTheModificationTimeMovesForward) {
  StoreInTempDir s;
  EXPECT_THROW(s.store.load_config(), std::exception) << "a missing file fails the call";

  write_text(s.paths.config_file, R"({"v": 1})");
  set_mtime(s.paths.config_file, 1'000'000);
  JsonSnapshot first = s.store.load_config();
  EXPECT_EQ((*first)["v"], 1);

  write_text(s.paths.config_file, R"({"v": 2})");
  set_mtime(s.paths.config_file, 999'000);  // older: not read again
  EXPECT_EQ((*s.store.load_config())["v"], 1);

  set_mtime(s.paths.config_file, 1'000'010);  // touched: read again
  JsonSnapshot second = s.store.load_config();
  EXPECT_EQ((*second)["v"], 2);
  EXPECT_EQ((*first)["v"], 1) << "an earlier snapshot never changes under its holder";

  write_text(s.paths.config_file, R"({"v": )");
  set_mtime(s.paths.config_file, 1'000'020);
  EXPECT_THROW(s.store.load_config(), std::exception);
  write_text(s.paths.config_file, R"({"v": 3})");
  set_mtime(s.paths.config_file, 1'000'020);  // same time as the broken read: tried again
  EXPECT_EQ((*s.store.load_config())["v"], 3);
}

// Two saves within the file system's clock tick (two commands in quick
// succession) leave the same time: the second must still reach the screen.
TEST(LoadConfig, AFileWrittenMomentsAgoIsReadAgainThoughItsTimeStaysTheSame) {
  StoreInTempDir s;
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const auto recent = static_cast<long long>(now);
  write_text(s.paths.config_file, R"({"v": 1})");
  set_mtime(s.paths.config_file, recent);
  EXPECT_EQ((*s.store.load_config())["v"], 1);
  write_text(s.paths.config_file, R"({"v": 2})");
  set_mtime(s.paths.config_file, recent);
  EXPECT_EQ((*s.store.load_config())["v"], 2);
}

TEST(PageConfig, KeptUntilTheFileChangesOrThisProcessWritesIt) {
  StoreInTempDir s;
  JsonSnapshot created = s.store.page_config();  // a missing file is created, as get_config does
  EXPECT_EQ((*created)["setup"]["switchTime"], "5");

  // A write of the same size at the same time still shows at once.
  Json config = *created;
  config["setup"]["switchTime"] = "7";
  s.store.write_config(config);
  set_mtime(s.paths.config_file, 1'000'000);
  EXPECT_EQ((*s.store.page_config())["setup"]["switchTime"], "7");
  config["setup"]["switchTime"] = "9";
  s.store.write_config(config);
  set_mtime(s.paths.config_file, 1'000'000);
  JsonSnapshot nine = s.store.page_config();
  EXPECT_EQ((*nine)["setup"]["switchTime"], "9");
  EXPECT_EQ(s.store.page_config(), nine) << "unchanged: the same copy";

  // Edited by hand: a new time or a new size is read again; broken, it is repaired.
  write_text(s.paths.config_file, R"({"setup": {"language": 1}})");
  set_mtime(s.paths.config_file, 1'000'000);
  EXPECT_EQ((*s.store.page_config())["setup"]["language"], 1);
  write_text(s.paths.config_file, R"({"setup": {"language": 2}})");
  set_mtime(s.paths.config_file, 1'000'005);
  EXPECT_EQ((*s.store.page_config())["setup"]["language"], 2);
  write_text(s.paths.config_file, "{");
  testing::internal::CaptureStdout();
  EXPECT_EQ((*s.store.page_config())["setup"]["refresh"], 1);
  testing::internal::GetCapturedStdout();
}

TEST(LoadConfig2, ListsCheckedPanelsWithRewrittenLabels) {
  StoreInTempDir s;
  auto [none, none_time] = s.store.load_custom_panels_with_time();
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(none_time, 0);

  const std::string file = R"([
    {"id": "a", "checked": false, "sensor": []},
    {"id": "b", "checked": true, "sensor": []},
    {"id": "c", "checked": true, "sensor": [
      {"label_name2": "cpu", "label": "total_usage", "type": 7},
      {"label_name2": "g", "label": "a__b__c", "type": 7},
      {"label_name2": "", "label": "chip__temp1", "type": 8}
    ]}])";
  write_text(s.paths.custom_panels_file, file);
  auto [panels, time] = s.store.load_custom_panels_with_time();
  ASSERT_EQ(panels->size(), 2u);
  EXPECT_EQ((*panels)[0]["id"], "b");
  const Json& sensor = (*panels)[1]["sensor"];
  EXPECT_EQ(sensor[0]["label"], "cpu['total_usage']");
  EXPECT_EQ(sensor[1]["label"], "g['a']['b']['c']");
  EXPECT_EQ(sensor[2]["label"], "chip__temp1");
  EXPECT_GT(time, 0);
  EXPECT_EQ(read_text(s.paths.custom_panels_file), file) << "the file keeps the editor's form";

  write_text(s.paths.custom_panels_file, "[");
  set_mtime(s.paths.custom_panels_file, time + 10);
  testing::internal::CaptureStdout();
  auto [kept, kept_time] = s.store.load_custom_panels_with_time();
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("custom_panels错误: ", 0), 0u);
  EXPECT_EQ(kept->size(), 2u) << "a broken file leaves the last good list in use";
  EXPECT_EQ(kept_time, time);

  // A fault inside the list: the panels before it are shown, and the file is read again next time.
  write_text(s.paths.custom_panels_file, R"([{"id": "d", "checked": true, "sensor": []}, 5])");
  set_mtime(s.paths.custom_panels_file, time + 20);
  testing::internal::CaptureStdout();
  auto [partial, partial_time] = s.store.load_custom_panels_with_time();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "custom_panels错误: a custom panel is not an object\n");
  ASSERT_EQ(partial->size(), 1u);
  EXPECT_EQ((*partial)[0]["id"], "d");
  EXPECT_EQ(partial_time, time);

  fs::remove(s.paths.custom_panels_file);
  auto [gone, gone_time] = s.store.load_custom_panels_with_time();
  EXPECT_TRUE(gone->empty());
  EXPECT_EQ(gone_time, 0);
}

TEST(Paths, ConfigPathIsCreatedAndAnEmptyOneCountsAsUnset) {
  TempDir dir;
  fs::path nested = dir / "a/b/c";
  EXPECT_EQ(get_config_path(nested.c_str(), "/cwd"), nested);
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_EQ(get_config_path("", "/cwd"), "/cwd");
  EXPECT_EQ(get_config_path(nullptr, "/cwd"), "/cwd");
}

// Waits up to limit for a write_file_atomic temporary of target to be created
// in the folder that watch (an inotify descriptor) watches.
bool temporary_created(int watch, const std::string& target, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{watch, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::read(watch, buf, sizeof buf);
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->len > 0 && platform::is_replace_temporary(target, e->name)) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
}

// A writer killed in the middle of a save never leaves a file that fails to
// parse or holds anything but a whole save. Each writer is killed as soon as its
// temporary appears; the temporary it leaves shows that the kill landed before
// the rename, and the rounds go on until several have.
TEST(WriteConfig, KilledWritersNeverLeaveABrokenFile) {
  StoreInTempDir s;
  Json big = default_config("x");
  big["credentials"]["password"] = hash_password("x");  // the writers write rather than hash
  big["diy"] = Json::array();
  for (int i = 0; i < 4000; ++i) big["diy"].push_back(Json{{"id", std::to_string(i)}, {"name", "面板"}});
  s.store.write_config(big);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, s.dir.path().c_str(), IN_CREATE), 0);
  const std::string target = s.paths.config_file.filename().string();

  constexpr int kWantedMidWrite = 10;
  int mid_write = 0;
  int round = 0;
  for (; round < 200 && mid_write < kWantedMidWrite; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ConfigStore child(s.paths, "x");
      for (;;) child.write_config(big);
    }
    const bool created = temporary_created(watch, target, std::chrono::seconds(10));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(created) << "round " << round << ": the writer never started a save";
    Json on_disk;
    ASSERT_NO_THROW(on_disk = Json::parse(read_text(s.paths.config_file))) << "round " << round;
    ASSERT_EQ(on_disk, big) << "round " << round;
    if (platform::remove_stale_temporaries(s.paths.config_file) > 0) ++mid_write;
    alignas(inotify_event) char drain[4096];
    while (::read(watch, drain, sizeof drain) > 0) {
    }
  }
  ::close(watch);
  EXPECT_EQ(mid_write, kWantedMidWrite) << "only " << mid_write << " of " << round << " kills landed mid-write";
}

}  // namespace
}  // namespace cs::config
