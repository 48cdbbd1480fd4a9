#include "platform/tray_image.h"

#include "foundation/console.h"
#include "foundation/file_read.h"
#include "raster/decode.h"
#include "raster/ico_decode.h"
#include "raster/resize.h"

namespace cs::platform {

namespace {

constexpr std::size_t kMaxIconFileBytes = 4u << 20;

raster::Image solid_red(int size) {
  raster::Image img(size, size);
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = 255;
    img.rgba[i + 3] = 255;
  }
  return img;
}

}  // namespace

raster::Image create_image(const std::filesystem::path& images_dir, const std::string& icon_name, int size) {
  const std::filesystem::path file = images_dir / icon_name;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    say("图标文件 " + icon_name + " 未找到，使用默认图标");
    return solid_red(size);
  }
  const auto failed = [size](const std::string& why) {
    say("加载图标失败: " + why);
    return solid_red(size);
  };
  const Outcome<std::string> bytes = read_file(file, kMaxIconFileBytes);
  if (!bytes) return failed(bytes.error());
  try {
    const std::string& data = bytes.value();
    // An .ico file begins with 00 00 01 00; a picture saved under that name is read as itself.
    const bool ico = data.size() >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0;
    raster::Image img = ico ? raster::decode_ico(data) : raster::decode_image(data);
    if (img.width == size && img.height == size) return img;
    return raster::resize_lanczos(img, size, size);
  } catch (const std::exception& e) {  // a picture that does not decode
    return failed(e.what());
  }
}

}  // namespace cs::platform
