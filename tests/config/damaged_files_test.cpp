// Settings and panels files that cannot be read: kept aside byte for byte
// (at most five copies), replaced by the shipped configuration with what can
// still be found of the owner's login and settings, and the owner told.
#include "config/config_repair.h"
#include "config/config_store.h"
#include "config/damaged_copies.h"
#include "config/panel_store.h"
#include "playback/loop_settings.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace cs::config {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_text;

// The owner's settings file: a login, settings of their own, three built-in panels.
const Json kOwners = Json::parse(R"({
  "credentials": {"username": "owner", "password": "secret-1"},
  "setup": {"type": 2, "offDisplay": true, "controlParams": true, "controlDiskTemp": false, "language": 1,
            "switchTime": "9", "operationMode": 0, "theme": 1, "customPanel": true, "diskUpdate": 300,
            "ha_url": "http://ha.local:8123", "ha_token": "tok", "refresh": 1},
  "mianban": [3],
  "diy": [{"id": "a", "type": 5}, {"id": "b", "type": 5}, {"id": "c", "type": 5}, {"id": "d", "type": 5}]
})");

// The platform's shipped configuration: no password, four built-in panels.
const Json kShipped = Json::parse(R"({
  "credentials": {"username": "admin", "password": ""},
  "setup": {"type": 1, "offDisplay": true, "controlParams": true, "controlDiskTemp": true, "language": 0,
            "switchTime": "5", "operationMode": 0, "theme": 0, "customPanel": false, "diskUpdate": 300,
            "ha_url": "", "ha_token": "", "refresh": 1},
  "mianban": [1, 2],
  "diy": [{"id": "s1", "type": 5}, {"id": "s2", "type": 5}, {"id": "s3", "type": 5}, {"id": "s4", "type": 5}]
})");

struct StoreWithShippedDefaults {
  StoreWithShippedDefaults() {
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "res");
    write_text(dir / "res" / "Deriziz3_linux.json", kShipped.dump(2));
  }
  TempDir dir;
  Paths paths = make_paths(dir / "data", dir / "res");
  ConfigStore store{paths, "246810"};

  std::vector<fs::path> copies() const { return damaged_copies(paths.config_file); }
  Json stored() const { return Json::parse(read_text(paths.config_file)); }
};

std::string cut(const std::string& text, double fraction) {
  return text.substr(0, static_cast<std::size_t>(static_cast<double>(text.size()) * fraction));
}

TEST(DamagedCopies, KeptByteForByteOwnerOnlyAtMostFiveAndNotTwiceForTheSameBytes) {
  TempDir dir;
  const fs::path file = dir / "custom_panels.json";
  const auto when = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours(5) +
                    std::chrono::minutes(6) + std::chrono::seconds(7);
  EXPECT_EQ(damaged_copy_name("custom_panels.json", when), "custom_panels.json.damaged-20260304T050607Z");

  const std::string blob("\x00\xff[{\"id\"", 8);
  write_text(file, blob);
  KeptCopy first = keep_damaged_copy(file, when);
  EXPECT_TRUE(first.made_now);
  EXPECT_EQ(first.name, "custom_panels.json.damaged-20260304T050607Z");
  EXPECT_EQ(read_text(dir / first.name), blob);
  EXPECT_EQ(read_text(file), blob) << "the file itself is left for its writer to replace";
  struct stat st {};
  ASSERT_EQ(::stat((dir / first.name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  KeptCopy again = keep_damaged_copy(file, when + std::chrono::seconds(30));
  EXPECT_FALSE(again.made_now) << "the same damaged bytes are kept once";
  EXPECT_EQ(again.name, first.name);

  // Seven different damages within the same second: the newest five stay.
  for (int i = 0; i < 6; ++i) {
    write_text(file, "[{" + std::to_string(i));
    keep_damaged_copy(file, when);
  }
  std::vector<fs::path> kept = damaged_copies(file);
  ASSERT_EQ(kept.size(), kKeptDamagedCopies);
  EXPECT_EQ(kept.front().filename(), first.name + "-3");
  EXPECT_EQ(kept.back().filename(), first.name + "-7");
  EXPECT_EQ(read_text(kept.back()), "[{5");
  write_text(dir / "custom_panels.json.damaged-notes.txt", "the owner's own file");
  write_text(file, "[{6");
  keep_damaged_copy(file, when + std::chrono::hours(1));
  EXPECT_EQ(damaged_copies(file).size(), kKeptDamagedCopies);
  EXPECT_TRUE(fs::exists(dir / "custom_panels.json.damaged-notes.txt")) << "names not made here are never removed";
}

// Each damaged settings file, seen by the web side: kept aside as it was,
// replaced by the shipped configuration (whose panels the display loop can
// show), the owner's login and settings carried over when the file still holds
// them whole, and the owner told.
TEST(GetConfig, DamagedFilesAreKeptAsideAndRepairedFromTheShippedConfiguration) {
  const std::string owners = kOwners.dump(2);
  const std::size_t setup_end = owners.find("\"mianban\"");
  struct Case {
    std::string name;
    std::string text;
    bool keeps_owners_login;
    bool keeps_owners_setup;
  };
  Json wrong_credentials = kOwners;
  wrong_credentials["credentials"] = "owner:secret";
  Json wrong_mianban = kOwners;
  wrong_mianban["mianban"] = "3";
  Json wrong_diy = kOwners;
  wrong_diy["diy"] = Json::array({"a"});
  const std::vector<Case> cases = {
      {"cut in the credentials", cut(owners, 0.05), false, false},
      {"cut in the setup", owners.substr(0, owners.find("\"switchTime\"")), true, false},
      {"cut after the setup", owners.substr(0, setup_end), true, true},
      {"cut in the built-in panels", cut(owners, 0.9), true, true},
      {"empty", "", false, false},
      {"blank lines", "\n\n\n", false, false},
      {"binary blob", std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR", 16), false, false},
      {"a list", "[1, 2, 3]", false, false},
      {"a number", "42", false, false},
      {"larger than a settings file may be", "{\"pad\": \"" + std::string(17u << 20, 'x') + "\"}", false, false},
      {"credentials of the wrong type", wrong_credentials.dump(), false, true},
      {"mianban of the wrong type", wrong_mianban.dump(), true, true},
      {"diy of the wrong type", wrong_diy.dump(), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreWithShippedDefaults s;
    write_text(s.paths.config_file, c.text);
    testing::internal::CaptureStdout();
    Json got = s.store.get_config();
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_EQ(s.copies().size(), 1u);
    EXPECT_EQ(read_text(s.copies()[0]), c.text) << "the damaged bytes survive";
    const std::string copy = s.copies()[0].filename().string();
    EXPECT_EQ(out.rfind("配置文件错误: ", 0), 0u) << out;
    EXPECT_NE(out.find("原文件已另存为 " + copy), std::string::npos) << out;

    Json stored = s.stored();
    EXPECT_TRUE(config_fault(stored).empty()) << config_fault(stored);
    EXPECT_EQ(stored["diy"], kShipped["diy"]);
    EXPECT_FALSE(playback::build_playlist(stored).empty()) << "the screen has panels to show";
    EXPECT_EQ(got["diy"], stored["diy"]);

    const std::string password = stored["credentials"]["password"].get<std::string>();
    EXPECT_TRUE(is_password_hash(password)) << "never stored in the clear";
    EXPECT_EQ(stored["credentials"]["username"], c.keeps_owners_login ? "owner" : "admin");
    EXPECT_TRUE(verify_password(password, c.keeps_owners_login ? "secret-1" : "246810"));
    EXPECT_EQ(stored["setup"], c.keeps_owners_setup ? kOwners["setup"] : kShipped["setup"]);
    EXPECT_EQ(stored["mianban"], c.keeps_owners_setup ? Json::array({3}) : kShipped["mianban"])
        << "the owner's theme 1 with only the parameters panel";

    std::vector<DamageNotice> notices = s.store.damage_notices().current();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].file, StoredFile::settings);
    EXPECT_EQ(notices[0].copy_name, copy);
    EXPECT_EQ(notices[0].recovered.size(),
              static_cast<std::size_t>(c.keeps_owners_login) + static_cast<std::size_t>(c.keeps_owners_setup));

    EXPECT_EQ(s.store.get_config(), stored) << "repaired once: the next read takes the file as it is";
    EXPECT_EQ(s.copies().size(), 1u);
  }
}

TEST(GetConfig, WhatTheDamagedFileLostComesFromTheLastGoodCopyTheDisplayRead) {
  StoreWithShippedDefaults s;
  s.store.write_config(kOwners);
  s.store.load_config();  // the display loop's copy
  write_text(s.paths.config_file, "{\"credentials\": {\"username\": \"own");
  testing::internal::CaptureStdout();
  s.store.get_config();
  const std::string out = testing::internal::GetCapturedStdout();
  Json stored = s.stored();
  EXPECT_EQ(stored["credentials"]["username"], "owner");
  EXPECT_TRUE(verify_password(stored["credentials"]["password"].get<std::string>(), "secret-1"));
  EXPECT_EQ(stored["setup"], kOwners["setup"]);
  EXPECT_NE(out.find("credentials（取自最后一次读到的完好配置）"), std::string::npos) << out;
  const std::vector<DamageNotice> notices = s.store.damage_notices().current();
  ASSERT_EQ(notices.size(), 1u);
  for (const RecoveredPart& part : notices[0].recovered) EXPECT_EQ(part.from, Recovery::last_good_copy);
  EXPECT_TRUE(s.store.damage_notices().dismiss(notices[0].copy_name));
  EXPECT_TRUE(s.store.damage_notices().current().empty());
}

TEST(GetConfig, ADamagedFileThatCannotBeKeptAsideIsLeftAsItIs) {
  StoreWithShippedDefaults s;
  write_text(s.paths.config_file, "{\"credentials\": ");
  // Every name a copy could take is taken by a folder: the copy is named after
  // the second it is made, so the next ten seconds are taken, for a slow
  // machine (or a sanitizer) to reach the read within them.
  const auto start = std::chrono::system_clock::now();
  for (int second = 0; second <= 10; ++second) {
    const std::string name = damaged_copy_name("Deriziz3.json", start + std::chrono::seconds(second));
    for (int n = 1; n <= 99; ++n) {
      fs::create_directory(s.paths.data_dir / (n == 1 ? name : name + "-" + std::to_string(n)));
    }
  }
  testing::internal::CaptureStdout();
  EXPECT_THROW(s.store.get_config(), std::exception);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("无法另存原文件"), std::string::npos) << out;
  EXPECT_EQ(read_text(s.paths.config_file), "{\"credentials\": ");
}

// A panels file that cannot be read: the readers and writers of the web side
// get the last good list (or, before any, the whole panels at its start), and
// the file is kept aside once.
TEST(PanelsStore, DamagedStoreIsKeptAsideAndTheLastGoodListStandsIn) {
  StoreWithShippedDefaults s;
  const Json two = Json::parse(R"([{"id": "p1", "name": "one", "checked": true, "sensor": []},
                                   {"id": "p2", "name": "two", "checked": false, "sensor": [{"id": "e1"}]}])");
  const std::string text = two.dump(2);
  write_text(s.paths.custom_panels_file, text.substr(0, text.size() - 10));
  testing::internal::CaptureStdout();
  Json salvaged = *s.store.page_panels();
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(salvaged.size(), 1u) << "only the panel that is whole";
  EXPECT_EQ(salvaged[0]["id"], "p1");
  ASSERT_EQ(damaged_copies(s.paths.custom_panels_file).size(), 1u);
  EXPECT_NE(out.find("custom_panels错误: "), std::string::npos) << out;
  ASSERT_EQ(s.store.damage_notices().current().size(), 1u);
  EXPECT_EQ(s.store.damage_notices().current()[0].file, StoredFile::panels);

  write_text(s.paths.custom_panels_file, text);
  Json good = s.store.panels_to_replace();
  EXPECT_EQ(good.size(), 2u);
  struct Damage {
    std::string name;
    std::string text;
  };
  for (const Damage& d : std::vector<Damage>{{"cut", text.substr(0, 40)},
                                             {"empty", ""},
                                             {"binary", std::string("PK\x03\x04\x00\xff", 6)},
                                             {"an object", R"({"panels": []})"},
                                             {"a width of text", R"([{"id": "p", "sensor": [{"width": "x"}]}])"}}) {
    SCOPED_TRACE(d.name);
    s.store.damage_notices().dismiss(s.store.damage_notices().current()[0].copy_name);
    write_text(s.paths.custom_panels_file, d.text);
    testing::internal::CaptureStdout();
    Json stands_in = s.store.panels_to_replace();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(stands_in, good) << "the last good list, not an empty one";
    EXPECT_EQ(read_text(damaged_copies(s.paths.custom_panels_file).back()), d.text);
    EXPECT_EQ(s.store.damage_notices().current().size(), 1u);
  }
  EXPECT_EQ(damaged_copies(s.paths.custom_panels_file).size(), kKeptDamagedCopies);
}

}  // namespace
}  // namespace cs::config
