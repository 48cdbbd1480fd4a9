#include "foundation/file_read.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace cs {

Outcome<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.string().c_str(), "rb"), &std::fclose);
  if (!f) return Outcome<std::string>::failure("cannot open " + path.string() + ": " + std::strerror(errno));
  std::setvbuf(f.get(), nullptr, _IONBF, 0);  // reads go straight into buf
  std::string out;
  char buf[65536];
  for (;;) {
    std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
    if (n > 0) {
      if (out.size() + n > max_bytes) {
        return Outcome<std::string>::failure(path.string() + " is larger than " + std::to_string(max_bytes) +
                                             " bytes");
      }
      out.append(buf, n);
    }
    if (n < sizeof buf) break;
  }
  if (std::ferror(f.get())) {
    return Outcome<std::string>::failure("cannot read " + path.string() + ": " + std::strerror(errno));
  }
  return Outcome<std::string>::success(std::move(out));
}

}  // namespace cs
