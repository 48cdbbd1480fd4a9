#include "config/data_url.h"

#include "foundation/json_values.h"
#include "foundation/text_trim.h"

#include <sodium.h>

#include <stdexcept>

namespace cs::config {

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
