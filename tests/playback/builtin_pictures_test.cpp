#include "playback/builtin_pictures.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using cs::test::read_text;
using cs::test::write_text;

cs::Json element(int mode, const std::string& pic) { return cs::Json{{"mode", mode}, {"pic", pic}}; }

struct Fixture {
  cs::test::TempDir root;
  cs::config::Paths paths = cs::config::make_paths(root / "data", root / "res");
  Fixture() {
    fs::create_directories(paths.resource_dir / "sys_img");
    for (const char* name : {"ring.png", "needle.png", "bar.png", "mine.png"}) {
      write_text(paths.resource_dir / "sys_img" / name, std::string("shipped ") + name);
    }
    write_text(root / "secret.png", "outside");
  }
};

TEST(BuiltinPictures, CopiesSectorAndPointerPicturesOnlyWhenMissing) {
  Fixture f;
  fs::create_directories(f.paths.picture_dir);
  write_text(f.paths.picture_dir / "mine.png", "the owner's own");
  cs::Json config = {{"diy", cs::Json::array({
      cs::Json{{"sensor", cs::Json::array({element(2, "ring.png"), element(4, "needle.png"),
                                           element(3, "bar.png"), element(1, "")})}},
      cs::Json{{"sensor", cs::Json::array({element(2, "ring.png"), element(4, "mine.png"),
                                           element(2, "../secret.png"), element(2, "absent.png"),
                                           element(4, "")})}},
      cs::Json{{"name", "no elements"}},
  })}};

  auto copied = cs::playback::install_builtin_pictures(f.paths, config);
  EXPECT_EQ(copied, (std::vector<std::string>{"needle.png", "ring.png"}));
  EXPECT_EQ(read_text(f.paths.picture_dir / "ring.png"), "shipped ring.png");
  EXPECT_EQ(read_text(f.paths.picture_dir / "needle.png"), "shipped needle.png");
  EXPECT_EQ(read_text(f.paths.picture_dir / "mine.png"), "the owner's own") << "an existing picture is never replaced";
  EXPECT_FALSE(fs::exists(f.paths.picture_dir / "bar.png")) << "bars are drawn from sys_img directly";
  EXPECT_FALSE(fs::exists(f.root / "data" / "secret.png"));
  EXPECT_FALSE(fs::exists(f.paths.picture_dir / "absent.png"));

  // A second start finds everything in place.
  EXPECT_TRUE(cs::playback::install_builtin_pictures(f.paths, config).empty());
}

TEST(BuiltinPictures, CopiesThePictureOfEveryRowOfAPictureByValue) {
  Fixture f;
  cs::Json rows = cs::Json::array({{{"upTo", 50}, {"pic", "ring.png"}}, {{"equals", "x"}, {"pic", "../secret.png"}},
                                   {{"pic", "needle.png"}}});
  cs::Json lamp = {{"mode", 6}, {"pic", ""}, {"pictures", rows}};
  cs::Json config = {{"diy", cs::Json::array({cs::Json{{"sensor", cs::Json::array({lamp})}}})}};
  EXPECT_EQ(cs::playback::install_builtin_pictures(f.paths, config),
            (std::vector<std::string>{"needle.png", "ring.png"}));
  EXPECT_EQ(read_text(f.paths.picture_dir / "needle.png"), "shipped needle.png");
  EXPECT_FALSE(fs::exists(f.root / "data" / "secret.png"));
}

TEST(BuiltinPictures, CreatesThePictureFolderAndIgnoresConfigurationsWithoutPanels) {
  Fixture f;
  EXPECT_TRUE(cs::playback::install_builtin_pictures(f.paths, cs::Json::object()).empty());
  EXPECT_TRUE(cs::playback::install_builtin_pictures(f.paths, cs::Json{{"diy", "not a list"}}).empty());
  EXPECT_FALSE(fs::exists(f.paths.picture_dir));

  cs::Json config = {{"diy", cs::Json::array({cs::Json{{"sensor", cs::Json::array({element(2, "ring.png")})}}})}};
  EXPECT_EQ(cs::playback::install_builtin_pictures(f.paths, config), std::vector<std::string>{"ring.png"});
  EXPECT_TRUE(fs::is_regular_file(f.paths.picture_dir / "ring.png"));
}

}  // namespace
