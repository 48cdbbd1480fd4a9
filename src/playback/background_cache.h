#pragma once
// Panel backgrounds, decoded and scaled once per path.
#include "playback/budgets.h"
#include "playback/lru_cache.h"
#include "raster/image.h"

#include <filesystem>
#include <memory>
#include <string>

namespace cs {

// Least-recently-used cache of backgrounds keyed by the full path text, bounded
// by bytes. An entry is never refreshed: a picture replaced under the same name
// keeps its old content while its entry stays.
// When entries follow their files, a picture rewritten (another size or time)
// is read again.
enum class BackgroundRefresh { never, when_file_changes };

class BackgroundCache {
 public:
  explicit BackgroundCache(std::size_t budget_bytes = kBackgroundCacheBytes,
                           BackgroundRefresh refresh = BackgroundRefresh::never)
      : entries_(budget_bytes), refresh_(refresh) {}

  // The picture as RGBA, exactly 960 x 376 (Lanczos-scaled when its size
  // differs). A picture of more than kMaxBackgroundPixels is refused (RasterError).
  std::shared_ptr<const Image> get_cached_image2(const std::filesystem::path& path);

  std::size_t size() const { return entries_.size(); }
  std::size_t bytes() const { return entries_.bytes(); }

 private:
  LruCache<std::string, std::shared_ptr<const Image>> entries_;
  BackgroundRefresh refresh_;
};

}  // namespace cs
