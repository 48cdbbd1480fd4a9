#include "playback/picture_cache.h"

#include "foundation/file_names.h"
#include "raster/decode.h"
#include "raster/mask_draw.h"

namespace cs {

std::shared_ptr<const Picture> PictureCache::get_cached_image(const std::filesystem::path& folder,
                                                              const std::string& pic) {
  const std::filesystem::path path = folder / pic;
  const std::string key = path.string();
  if (auto* hit = entries_.find(key)) return *hit;
  if (!plain_file_name(pic)) throw RasterError("not a plain file name: '" + pic + "'");
  auto p = std::make_shared<Picture>();
  p->image = decode_image_file(path);
  p->alpha = alpha_channel(p->image);
  std::shared_ptr<const Picture> result = std::move(p);
  return entries_.put(key, result);
}

}  // namespace cs
