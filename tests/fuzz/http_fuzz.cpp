// Request parts a client controls: form bodies, percent-encoding, cookies and
// multipart uploads. The first byte picks the parser.
#include "web/http_message.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      cs::web::parse_form(in);
      break;
    case 1:
      cs::web::url_decode(in, data[0] & 4);
      break;
    case 2:
      cs::web::parse_cookies(in);
      break;
    default: {
      // "<content type>\n<body>"
      const std::size_t nl = in.find('\n');
      if (nl == std::string_view::npos) return 0;
      cs::web::parse_multipart(in.substr(0, nl), in.substr(nl + 1));
    }
  }
  return 0;
}
