// The shipped default configurations and the resource tree they point into:
// every panel, element, picture and font the built-in themes name must exist
// and be usable by the renderers, so a first start shows the themes whole.
#include "config/config_store.h"
#include "raster/decode.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
// The source tree's resources are read directly, so these tests need no installation.
const fs::path kResources = fs::path(build_paths::source_dir) / "resources";

// Reads bytes unchanged, which the exact text comparison of the configurations needs. A file that
// cannot be opened gives an empty string, which then fails in the JSON parser.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

cs::Json shipped(const char* name) { return cs::Json::parse(read_all(kResources / name)); }

// Labels the value resolution knows for type 1 on Linux: the flat table and the frame clock.
const std::set<std::string> kFlatKeys = {
    "cpu_percent", "cpu_temperature", "motherboard_temperature", "gpu_temperature", "net_ip_address", "gpu_core",
    "memory_usage", "memory_Temperature", "net_download_speed", "net_upload_speed"};
// Accepted only on text elements (mode 1); a bar, pointer or graph needs a value from the flat
// table or a drive.
const std::set<std::string> kDateLabels = {
    "DATE_year", "DATE_month", "DATE_day", "DATE_hour", "DATE_minute", "DATE_second", "DATE_m_d_h_m_1",
    "DATE_m_d_h_m_2", "DATE_m_d_1", "DATE_m_d_2", "DATE_y_m_d_1", "DATE_y_m_d_2", "DATE_y_m_d_3", "DATE_y_m_d_4",
    "DATE_h_m_s_1", "DATE_h_m_s_2", "DATE_h_m_s_3", "DATE_h_m_1", "DATE_h_m_2", "DATE_h_m_3"};

TEST(ShippedConfig, HasTheDefaultSettingsAndEightBuiltInPanelsInThemeOrder) {
  for (const char* name : {"Deriziz3_linux.json", "Deriziz3_win.json"}) {
    SCOPED_TRACE(name);
    const std::string text = read_all(kResources / name);
    cs::Json config = cs::Json::parse(text);
    // The exact text form the configuration writer produces.
    EXPECT_EQ(cs::config::config_text(config), text);
    EXPECT_EQ(config["credentials"], (cs::Json{{"username", "admin"}, {"password", ""}}))
        << "the shipped file never carries a password";
    // Comparing the text makes key order and number form count as well as the values.
    EXPECT_EQ(config["setup"].dump(), cs::config::default_config("000000")["setup"].dump());
    // Panels are numbered from 1, so the default shows the two panels of theme1.
    EXPECT_EQ(config["mianban"], cs::Json::array({1, 2}));

    const cs::Json& diy = config["diy"];
    ASSERT_EQ(diy.size(), 8u);
    std::set<std::string> ids;
    for (std::size_t i = 0; i < diy.size(); ++i) {
      const cs::Json& panel = diy[i];
      // Panels come in pairs, parameters before disks: position i = 5 gives 5 / 2 + 1 = 3 and is
      // odd, so its id must be theme3_disks.
      const std::string theme = "theme" + std::to_string(i / 2 + 1);
      EXPECT_EQ(panel["id"], theme + (i % 2 == 0 ? "_params" : "_disks")) << "position " << i + 1;
      EXPECT_EQ(panel["type"], 5);
      // insert reports false for an id already in the set, which exposes duplicates.
      EXPECT_TRUE(ids.insert(panel["id"].get<std::string>()).second);
      EXPECT_FALSE(panel["sensor"].empty());
    }
  }
  // This equality lets the other tests read only the Linux file and still speak for both.
  EXPECT_EQ(shipped("Deriziz3_linux.json"), shipped("Deriziz3_win.json"));
}

TEST(ShippedConfig, EveryElementIsComplete) {
  // Required whatever the element's mode, even where a mode has no use for a field. The other
  // tests read these keys without checking that they exist. The points and lineColor of a graph
  // are not in the list, as only mode 5 is asked for them.
  const std::vector<std::string> fields = {
      "itemName", "mode", "direction", "type", "label_name2", "label", "value", "x", "y", "width", "height",
      "fontColor", "fontSize", "fontFamily", "fontWeight", "unit", "integerDigits", "decimalDigits", "textAlign",
      "minAngle", "maxAngle", "minValue", "maxValue", "xz_x", "xz_y", "pic"};
  const cs::Json config = shipped("Deriziz3_linux.json");
  for (const cs::Json& panel : config["diy"]) {
    for (const cs::Json& e : panel["sensor"]) {
      // The fallback name keeps the trace usable when itemName is itself the missing field.
      SCOPED_TRACE(panel["id"].get<std::string>() + " / " + e.value("itemName", "?"));
      for (const auto& f : fields) EXPECT_TRUE(e.contains(f)) << f;
      // Built-in elements carry no id: their bar pictures come from sys_img.
      EXPECT_FALSE(e.contains("id"));
    }
  }
}

// Each theme's computer panel shows CPU and GPU load and temperature, memory,
// both network speeds, the address and the time; its disk panel both SSDs and
// both HDDs, temperature and usage.
TEST(ShippedConfig, PanelsShowWhatTheirThemeNeeds) {
  const std::set<std::string> params = {"cpu_percent", "cpu_temperature", "gpu_core", "gpu_temperature",
                                        "memory_usage", "net_upload_speed", "net_download_speed",
                                        "net_ip_address"};
  // Builds eight labels, two kinds by two positions by two fields, such as
  // storage_ssd[0]['temperature']. They must match the labels in the configuration character for
  // character, quotes and brackets included.
  std::set<std::string> disks;
  for (const char* kind : {"ssd", "hdd"}) {
    for (int i : {0, 1}) {
      for (const char* field : {"temperature", "used"}) {
        disks.insert(std::string("storage_") + kind + "[" + std::to_string(i) + "]['" + field + "']");
      }
    }
  }
  const cs::Json diy = shipped("Deriziz3_linux.json")["diy"];
  for (std::size_t i = 0; i < diy.size(); ++i) {
    SCOPED_TRACE(diy[i]["id"].get<std::string>());
    std::set<std::string> shown;
    bool has_clock = false;
    for (const cs::Json& e : diy[i]["sensor"]) {
      // Only text counts as showing a value; a bar, pointer or graph with the same label does not
      // satisfy the requirement.
      if (e["mode"] != 1) continue;
      shown.insert(e["label"].get<std::string>());
      // The prefix accepts clock forms such as DATE_h_m_1 and DATE_h_m_s_1, but not DATE_hour,
      // which shows the hour alone.
      has_clock = has_clock || e["label"].get<std::string>().rfind("DATE_h_", 0) == 0;
    }
    // Even positions are the parameter panels and odd ones the disk panels, the order that the id
    // check of the first test holds fixed. Extra labels are allowed; only missing ones fail.
    for (const auto& label : (i % 2 == 0 ? params : disks)) {
      EXPECT_TRUE(shown.count(label)) << label;
    }
    if (i % 2 == 0) {
      EXPECT_TRUE(has_clock);
    }
  }
}

TEST(ShippedConfig, LabelsFontsAndPicturesResolve) {
  // Drive labels take a single-digit position and one of two fields, so storage_hdd[1]['used']
  // matches and storage_hdd[10]['used'] does not.
  const std::regex storage(R"(^storage_(ssd|hdd)\[\d\]\['(temperature|used)'\]$)");
  const cs::Json config = shipped("Deriziz3_linux.json");
  for (const cs::Json& panel : config["diy"]) {
    const std::string img = panel["img"];
    const cs::raster::Image background = cs::raster::decode_image_file(kResources / "sys_img" / img);
    // The background must have exactly the frame's size, since the elements' coordinates are
    // checked against that same frame.
    EXPECT_EQ(background.width, cs::raster::kFrameWidth) << img;
    EXPECT_EQ(background.height, cs::raster::kFrameHeight) << img;
    for (const cs::Json& e : panel["sensor"]) {
      SCOPED_TRACE(panel["id"].get<std::string>() + " / " + e["itemName"].get<std::string>());
      const std::string label = e["label"];
      const int mode = e["mode"];
      const double x = e["x"], y = e["y"];
      // The type decides where a label is looked up: type 1 uses fixed names, type 2 a path into
      // the drive lists.
      if (e["type"] == 1) {
        EXPECT_TRUE(kFlatKeys.count(label) || (mode == 1 && kDateLabels.count(label))) << label;
      } else {
        EXPECT_EQ(e["type"], 2);
        EXPECT_TRUE(std::regex_match(label, storage)) << label;
      }
      switch (mode) {
        case 1: {
          // The family name doubles as the file name, so renaming a font file means changing each
          // element that uses it.
          EXPECT_TRUE(fs::is_regular_file(kResources / "fonts" / (e["fontFamily"].get<std::string>() + ".ttf")))
              << e["fontFamily"];
          const double w = e["width"], h = e["height"];
          EXPECT_TRUE(x >= 0 && y >= 0 && x + w <= cs::raster::kFrameWidth && y + h <= cs::raster::kFrameHeight);
          // The form is a hash sign and six more characters; whether those are hex digits is not
          // checked here.
          EXPECT_TRUE(e["fontColor"].get<std::string>().size() == 7 && e["fontColor"].get<std::string>()[0] == '#');
          break;
        }
        // These modes share a picture and a value range and differ in how the picture is placed.
        case 2:
        case 3:
        case 4: {
          const cs::raster::Image pic = cs::raster::decode_image_file(kResources / "sys_img" / e["pic"].get<std::string>());
          if (mode == 3) {  // the bar is pasted at its top-left corner and must lie inside the frame
            EXPECT_LE(x + pic.width, cs::raster::kFrameWidth);
            EXPECT_LE(y + pic.height, cs::raster::kFrameHeight);
            EXPECT_TRUE(e["direction"] == 1 || e["direction"] == 4);
          } else {  // centred on (x, y)
            // With an even width the integer halves add up to the whole: 80 gives 40 on each side
            // of x, while 81 would also give 40 and drop a pixel from the two edge checks below.
            EXPECT_EQ(pic.width % 2, 0);
            EXPECT_GE(x - pic.width / 2, 0);
            EXPECT_LE(x + pic.width / 2, cs::raster::kFrameWidth);
          }
          if (mode == 2) {
            EXPECT_EQ(pic.width, pic.height) << "a sector cuts the ellipse inscribed in the picture";
          }
          // Equal bounds would leave no range to place a value in.
          EXPECT_LT(e["minValue"].get<int>(), e["maxValue"].get<int>());
          break;
        }
        case 5: {  // a graph of a numeric value, inside the frame, on a fixed scale
          const double w = e["width"], h = e["height"];
          EXPECT_TRUE(x >= 0 && y >= 0 && x + w <= cs::raster::kFrameWidth && y + h <= cs::raster::kFrameHeight);
          EXPECT_LT(e["minValue"].get<int>(), e["maxValue"].get<int>());
          // A line needs at least two points; a graph 200 wide may therefore have from 2 to 200.
          EXPECT_TRUE(e["points"].get<int>() >= 2 && e["points"].get<int>() <= w) << "at most a sample per pixel";
          EXPECT_EQ(e["lineColor"].get<std::string>()[0], '#');
          break;
        }
        default:
          // A mode without rules here fails but does not stop the loop, so the remaining elements
          // are still checked. A new mode needs its own case.
          ADD_FAILURE() << "mode " << mode;
      }
    }
  }
}

// The PNGs in sys_img are renderings of the SVG sources under artwork/: one for
// each source, at the source's size, and none that no panel uses.
TEST(ShippedArtwork, EveryPictureHasItsSourceAndIsUsed) {
  // Collects backgrounds and element pictures by file name. Being a set, it holds a picture shared
  // by several elements once.
  std::set<std::string> used;
  const cs::Json config = shipped("Deriziz3_linux.json");
  for (const cs::Json& panel : config["diy"]) {
    used.insert(panel["img"].get<std::string>());
    for (const cs::Json& e : panel["sensor"]) {
      // Elements that draw no picture still carry the pic field, with empty text, which must not
      // count as a file name.
      if (!e["pic"].get<std::string>().empty()) used.insert(e["pic"].get<std::string>());
    }
  }
  const fs::path sources = fs::path(build_paths::source_dir) / "artwork" / "svg";
  std::set<std::string> pictures;
  for (const auto& entry : fs::directory_iterator(kResources / "sys_img")) {
    const std::string name = entry.path().filename().string();
    pictures.insert(name);
    SCOPED_TRACE(name);
    EXPECT_TRUE(used.count(name)) << "not used by any built-in panel";
    const fs::path svg = sources / (entry.path().stem().string() + ".svg");
    // A missing source ends the whole test here, as the size check below has nothing to read;
    // pictures not yet visited are then not reported.
    ASSERT_TRUE(fs::is_regular_file(svg));
    std::smatch m;
    // Looking only at the beginning aims the search at the size of the drawing itself and not at
    // that of a shape further down.
    const std::string head = read_all(svg).substr(0, 400);
    // Needs whole numbers without a unit, with height straight after width: width="480"
    // height="320" gives 480 and 320, while 480px would not match.
    ASSERT_TRUE(std::regex_search(head, m, std::regex(R"re(width="(\d+)" height="(\d+)")re")));
    const cs::raster::Image png = cs::raster::decode_image_file(entry.path());
    EXPECT_EQ(png.width, std::stoi(m[1]));
    EXPECT_EQ(png.height, std::stoi(m[2]));
  }
  // The reverse direction: the loop above finds pictures nobody uses, this one finds names without
  // a picture.
  for (const auto& name : used) EXPECT_TRUE(pictures.count(name)) << name;
}

// Every shipped font comes with the licence of the package it was taken from.
TEST(ShippedFonts, EachFontHasItsLicence) {
  for (const auto& entry : fs::directory_iterator(kResources / "fonts")) {
    // The licence texts lie in the same directory and are passed over here.
    if (entry.path().extension() != ".ttf") continue;
    // Only the last extension is replaced, so Name.ttf needs Name.LICENSE.txt beside it.
    const fs::path licence = entry.path().parent_path() / (entry.path().stem().string() + ".LICENSE.txt");
    EXPECT_TRUE(fs::is_regular_file(licence)) << licence;
  }
}

}  // namespace
