#pragma once
// Pictures sent by the editor as data URLs ("data:image/png;base64,...").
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

// Base64 of RFC 4648 with padding (blanks ignored); throws ValueTypeError when
// it does not decode.
std::string decode_base64(std::string_view text);

}  // namespace cs::config
