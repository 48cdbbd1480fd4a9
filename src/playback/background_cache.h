#pragma once
// Panel backgrounds, decoded and scaled once per path.
#include "raster/image.h"

#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

namespace cs {

// Least-recently-used cache of backgrounds keyed by the full path text. An entry
// is never refreshed: a picture replaced under the same name keeps its old
// content while its entry stays.
class BackgroundCache {
 public:
  explicit BackgroundCache(std::size_t capacity = 32) : capacity_(capacity) {}

  // The picture as RGBA, exactly 960 x 376 (Lanczos-scaled when its size differs).
  std::shared_ptr<const Image> get_cached_image2(const std::filesystem::path& path);

  std::size_t size() const { return entries_.size(); }

 private:
  using Entry = std::pair<std::string, std::shared_ptr<const Image>>;
  std::size_t capacity_;
  std::list<Entry> order_;  // most recent first
  std::unordered_map<std::string, std::list<Entry>::iterator> entries_;
};

}  // namespace cs
