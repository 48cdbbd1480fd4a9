#include "playback/background_cache.h"

#include "raster/decode.h"
#include "raster/resize.h"

namespace cs::playback {

std::shared_ptr<const raster::Image> BackgroundCache::scaled_background(const std::filesystem::path& path) {
  std::string key = path.string();
  std::error_code size_ec, time_ec;
  const auto size = std::filesystem::file_size(path, size_ec);
  const auto time = std::filesystem::last_write_time(path, time_ec);
  if (!size_ec && !time_ec) {
    key += '\n' + std::to_string(size) + '\n' + std::to_string(time.time_since_epoch().count());
  }
  if (auto* hit = entries_.find(key)) return *hit;
  raster::Image picture = raster::decode_image_file(path, kMaxBackgroundPixels);
  if (picture.width != raster::kFrameWidth || picture.height != raster::kFrameHeight) {
    picture = raster::resize_lanczos(picture, raster::kFrameWidth, raster::kFrameHeight);
  }
  auto image = std::make_shared<const raster::Image>(std::move(picture));
  entries_.put(key, image, kLruEntryOverhead + 2 * key.size() + sizeof(raster::Image) + image->rgba.size());
  return image;
}

}  // namespace cs::playback
