#pragma once
// Pictures sent by the editor as data URLs ("data:image/png;base64,...").
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cs::config {

struct DataUrl {
  std::string subtype;  // of the media type, lower-case: "png", "jpeg"
  std::string bytes;    // the decoded payload
};

// Splits and decodes "data:<type>/<subtype>[;...],<base64>" (a second comma
// ends the payload). Throws std::runtime_error for a malformed header and
// ValueTypeError for a payload that is not Base64.
DataUrl parse_data_url(std::string_view url);

// A picture the service does not read (not PNG, JPEG, GIF, BMP or WebP, or
// one that does not decode): nothing is stored.
struct PictureRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Stores an uploaded picture in dir under a new name: stem (its characters
// other than letters, digits, "-" and "_" dropped, cut to 40), "_", sixteen
// random hexadecimal digits, and the extension of the format its content has
// (whatever name or type it came with). No existing file is ever replaced, so
// a stored picture never takes the place of a built-in picture or another
// panel's. Returns the file name. Throws PictureRefused for content that is
// not a picture the service reads, std::system_error when the file cannot be
// written.
std::string store_picture(const std::filesystem::path& dir, std::string_view stem, const std::string& bytes);

// The one way a data-URL picture reaches the data directory: parse_data_url,
// then store_picture (its declared type is not trusted).
std::string store_data_url_picture(const std::filesystem::path& dir, std::string_view stem, std::string_view url);

// Base64 of RFC 4648 with padding (blanks ignored); throws ValueTypeError when
// it does not decode.
std::string decode_base64(std::string_view text);

}  // namespace cs::config
