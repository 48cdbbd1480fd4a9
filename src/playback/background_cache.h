#pragma once
// Panel backgrounds, decoded and scaled once per path.
#include "playback/budgets.h"
#include "foundation/lru_cache.h"
#include "raster/image.h"

#include <filesystem>
#include <memory>
#include <string>

namespace cs::playback {

// Least-recently-used cache of backgrounds, bounded by bytes, keyed by the
// file's path, size and modification time: a picture rewritten under the same
// name is read again, so the screen and the editor's preview always agree.
class BackgroundCache {
 public:
  explicit BackgroundCache(std::size_t budget_bytes = kBackgroundCacheBytes) : entries_(budget_bytes) {}

  // The picture as RGBA, exactly 960 x 376 (Lanczos-scaled when its size
  // differs). A picture of more than kMaxBackgroundPixels is refused (RasterError).
  std::shared_ptr<const raster::Image> scaled_background(const std::filesystem::path& path);

  std::size_t size() const { return entries_.size(); }
  std::size_t bytes() const { return entries_.bytes(); }

 private:
  LruCache<std::string, std::shared_ptr<const raster::Image>> entries_;
};

}  // namespace cs::playback
