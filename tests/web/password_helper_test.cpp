// casescreen-passwd run beside a running server: it writes under the same
// lock as the settings page, and the next login takes the new password.
#include "config/config_store.h"
#include "config/damaged_copies.h"
#include "playback/loop_settings.h"
#include "support/web_fixture.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

namespace cs::test {
namespace {

namespace fs = std::filesystem;

struct PasswordHelper : ::testing::Test {
  PasswordHelper() {
    Json shipped = config::default_config("");
    shipped["mianban"] = Json::array({1});
    shipped["diy"] = Json::array({Json{{"id", "s1"}, {"type", 5}, {"img", ""}, {"sensor", Json::array()}}});
    write_text(web.dir / "res" / "Deriziz3_linux.json", shipped.dump(2));
  }
  WebFixture web;
  const config::Paths& paths = web.state->paths;
};

// The password helper while the server runs: the next login takes the new password.
TEST_F(PasswordHelper, SetsThePasswordForTheNextLogin) {
  HttpClient c = web.logged_in();  // the file exists with the initial password
  // Run from the resource tree, as the service is: the shipped configuration is found there.
  const std::string command = "cd '" + paths.resource_dir.string() + "' && printf 'fresh pass\\n' | " +
                              std::string(build_paths::password_tool) + " '" + paths.data_dir.string() + "' > '" +
                              (web.dir / "passwd.out").string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << read_text(web.dir / "passwd.out");
  EXPECT_NE(read_text(web.dir / "passwd.out").find(paths.config_file.string()), std::string::npos)
      << "it says where it wrote";
  EXPECT_THROW(web.logged_in(kInitialPassword), std::runtime_error);
  EXPECT_NO_THROW(web.logged_in("fresh pass"));
  const Json stored = Json::parse(read_text(paths.config_file));
  EXPECT_TRUE(config::is_password_hash(stored["credentials"]["password"].get<std::string>()));

  // While the service holds the writer lock (a settings save under way), the helper waits for it.
  {
    std::unique_lock held(web.state->config.config_writer_lock());
    const std::string again = "cd '" + paths.resource_dir.string() + "' && printf 'third pass\\n' | " +
                              std::string(build_paths::password_tool) + " '" + paths.data_dir.string() + "' > '" +
                              (web.dir / "waiting.out").string() + "' 2>&1 &";
    ASSERT_EQ(std::system(again.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(config::verify_password(
        Json::parse(read_text(paths.config_file))["credentials"]["password"].get<std::string>(), "fresh pass"))
        << "not written while the lock is held";
  }
  for (int i = 0; i < 100 && read_text(web.dir / "waiting.out").find("is set in") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NO_THROW(web.logged_in("third pass"));
  ASSERT_EQ(std::system(command.c_str()), 0);

  // A damaged file on the way is kept aside and repaired like any other writer does it.
  write_text(paths.config_file, "{\"credentials\": {\"user");
  ASSERT_EQ(std::system(command.c_str()), 0) << read_text(web.dir / "passwd.out");
  const std::vector<fs::path> copies = config::damaged_copies(paths.config_file);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_text(copies[0]), "{\"credentials\": {\"user");
  EXPECT_NO_THROW(web.logged_in("fresh pass"));
  EXPECT_FALSE(playback::build_playlist(Json::parse(read_text(paths.config_file))).empty());
}

}  // namespace
}  // namespace cs::test
