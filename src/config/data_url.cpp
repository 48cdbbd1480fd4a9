#include "config/data_url.h"

#include "config/panel_store.h"

#include "foundation/json_values.h"
#include "foundation/text_trim.h"
#include "raster/decode.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace cs::config {

namespace {

std::string plain_stem(std::string_view stem) {
  std::string out;
  for (char c : stem) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (plain && out.size() < 40) out.push_back(c);
  }
  return out.empty() ? std::string("picture") : out;
}

}  // namespace

std::string store_picture(const std::filesystem::path& dir, std::string_view stem, const std::string& bytes) {
  const raster::PictureFormat format = raster::picture_format(bytes);
  if (format == raster::PictureFormat::unknown) {
    throw PictureRefused("not a picture the screen shows (PNG, JPEG, GIF, BMP and WebP are read)");
  }
  try {
    raster::decode_image(bytes);
  } catch (const raster::RasterError& e) {
    throw PictureRefused(std::string("the picture does not decode: ") + e.what());
  }
  const std::string base = plain_stem(stem) + "_";
  for (int attempt = 0;; ++attempt) {
    const std::string name = base + random_hex_id().substr(0, 16) + "." + raster::picture_extension(format);
    const std::filesystem::path target = dir / name;
    std::error_code ec;
    if (std::filesystem::exists(target, ec) || ec) {
      if (attempt < 8) continue;
      throw std::system_error(std::make_error_code(std::errc::file_exists), "no free picture name");
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) throw std::system_error(errno, std::generic_category(), "cannot create " + target.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::filesystem::remove(target, ec);
      throw std::system_error(errno, std::generic_category(), "cannot write " + target.string());
    }
    return name;
  }
}

std::string store_data_url_picture(const std::filesystem::path& dir, std::string_view stem, std::string_view url) {
  return store_picture(dir, stem, parse_data_url(url).bytes);
}

DataUrl parse_data_url(std::string_view url) {
  const std::size_t comma = url.find(',');
  if (comma == std::string_view::npos) throw std::runtime_error("data URL without a comma");
  const std::string_view header = url.substr(0, comma);
  std::size_t start = header.find("data:");
  if (start == std::string_view::npos) throw std::runtime_error("data URL without \"data:\"");
  start += 5;
  const std::size_t semi = header.find(';', start);
  const std::string_view media = header.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
  const std::size_t slash = media.find('/');
  if (slash == std::string_view::npos) throw std::runtime_error("media type without a subtype: " + std::string(media));
  DataUrl out;
  out.subtype = lower_ascii(media.substr(slash + 1));
  const std::size_t second = url.find(',', comma + 1);
  out.bytes = decode_base64(url.substr(comma + 1, second == std::string_view::npos ? std::string_view::npos : second - comma - 1));
  return out;
}

std::string decode_base64(std::string_view text) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n\t",
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    throw ValueTypeError("Incorrect padding or invalid Base64 data");
  }
  out.resize(len);
  return out;
}

}  // namespace cs::config
