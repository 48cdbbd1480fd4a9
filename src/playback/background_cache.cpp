#include "playback/background_cache.h"

#include "raster/decode.h"
#include "raster/resize.h"

namespace cs {

std::shared_ptr<const Image> BackgroundCache::get_cached_image2(const std::filesystem::path& path) {
  const std::string key = path.string();
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }
  Image picture = decode_image_file(path);
  if (picture.width != kFrameWidth || picture.height != kFrameHeight) {
    picture = resize_lanczos(picture, kFrameWidth, kFrameHeight);
  }
  auto image = std::make_shared<const Image>(std::move(picture));
  order_.emplace_front(key, image);
  entries_[key] = order_.begin();
  if (entries_.size() > capacity_) {
    entries_.erase(order_.back().first);
    order_.pop_back();
  }
  return image;
}

}  // namespace cs
