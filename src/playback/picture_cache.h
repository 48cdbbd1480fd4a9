#pragma once
// Element pictures, decoded once and kept with a separate copy of their alpha.
#include "playback/lru_cache.h"
#include "raster/image.h"

#include <filesystem>
#include <memory>
#include <string>

namespace cs {

struct Picture {
  Image image;  // RGBA as loaded
  Mask alpha;   // its alpha channel as loaded
};

class PictureCache {
 public:
  explicit PictureCache(std::size_t capacity = 32) : entries_(capacity) {}

  // The picture folder/pic, decoded; remembered per path text, failures not
  // remembered. Throws RasterError for a missing, unreadable or non-plain name.
  std::shared_ptr<const Picture> get_cached_image(const std::filesystem::path& folder, const std::string& pic);

 private:
  LruCache<std::string, std::shared_ptr<const Picture>> entries_;
};

}  // namespace cs
