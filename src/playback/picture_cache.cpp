#include "playback/picture_cache.h"

#include "foundation/file_names.h"
#include "raster/decode.h"

#include <algorithm>

namespace cs::playback {

std::size_t picture_bytes(const Picture& picture) {
  return sizeof(Picture) + picture.image.rgba.size();
}

std::shared_ptr<const Picture> PictureCache::get_cached_image(const std::filesystem::path& folder,
                                                              const std::string& pic, std::uint64_t max_pixels) {
  const std::filesystem::path path = folder / pic;
  const std::string key = path.string();
  if (auto* hit = entries_.find(key)) return *hit;
  if (!plain_file_name(pic)) throw raster::RasterError("not a plain file name: '" + pic + "'");
  std::error_code size_ec, time_ec;
  const std::uintmax_t file_size = std::filesystem::file_size(path, size_ec);
  const auto modified = std::filesystem::last_write_time(path, time_ec);
  const bool stamped = !size_ec && !time_ec;
  if (const Refusal* r = refused_.find(key)) {
    if (stamped && r->file_size == file_size && r->modified == modified && std::min(max_pixels, kMaxPicturePixels) <= r->max_pixels) {
      throw raster::RasterError(r->message);
    }
  }
  if (stamped && file_size > kMaxElementPictureBytes) {
    throw raster::RasterError("picture file is larger than " + std::to_string(kMaxElementPictureBytes) + " bytes");
  }
  auto p = std::make_shared<Picture>();
  try {
    p->image = raster::decode_image_file(path, std::min(max_pixels, kMaxPicturePixels), kMaxElementPictureBytes);
  } catch (const raster::PictureTooLarge& e) {
    if (stamped) {
      const std::string message = e.what();
      refused_.put(key, Refusal{file_size, modified, std::min(max_pixels, kMaxPicturePixels), message},
                   kLruEntryOverhead + 2 * key.size() + sizeof(Refusal) + message.size());
    }
    throw;
  }
  std::shared_ptr<const Picture> result = std::move(p);
  entries_.put(key, result, kLruEntryOverhead + 2 * key.size() + picture_bytes(*result));
  return result;
}

}  // namespace cs::playback
