#include "playback/picture_cache.h"

#include "raster/decode.h"
#include "raster/mask_draw.h"

namespace cs {

bool plain_picture_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

std::shared_ptr<const Picture> PictureCache::get_cached_image(const std::filesystem::path& folder,
                                                              const std::string& pic) {
  const std::filesystem::path path = folder / pic;
  const std::string key = path.string();
  if (auto* hit = entries_.find(key)) return *hit;
  if (!plain_picture_name(pic)) throw RasterError("not a plain file name: '" + pic + "'");
  auto p = std::make_shared<Picture>();
  p->image = decode_image_file(path);
  p->alpha = alpha_channel(p->image);
  std::shared_ptr<const Picture> result = std::move(p);
  return entries_.put(key, result);
}

}  // namespace cs
