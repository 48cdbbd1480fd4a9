#pragma once
// Element pictures, decoded once.
#include "playback/budgets.h"
#include "foundation/lru_cache.h"
#include "raster/image.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace cs::playback {

struct Picture {
  raster::Image image;  // RGBA as loaded
};

// The bytes a cached picture holds.
std::size_t picture_bytes(const Picture& picture);

class PictureCache {
 public:
  explicit PictureCache(std::size_t budget_bytes = kPictureCacheBytes) : entries_(budget_bytes) {}

  // The picture folder/pic, decoded; remembered per path text. Throws
  // RasterError for a missing, unreadable or non-plain name, for a file of more
  // than kMaxElementPictureBytes and for a picture not yet cached of more than
  // max_pixels. Failures are not remembered, except a refusal for size: while the
  // file stays as it was, it is refused again (up to the same limit) without
  // being read.
  std::shared_ptr<const Picture> get_cached_image(const std::filesystem::path& folder, const std::string& pic,
                                                  std::uint64_t max_pixels = kMaxPicturePixels);

  std::size_t bytes() const { return entries_.bytes(); }

 private:
  struct Refusal {
    std::uintmax_t file_size;
    std::filesystem::file_time_type modified;
    std::uint64_t max_pixels;  // the limit it was refused under
    std::string message;
  };
  LruCache<std::string, std::shared_ptr<const Picture>> entries_;
  LruCache<std::string, Refusal> refused_{kLabelCacheBytes};
};

}  // namespace cs::playback
