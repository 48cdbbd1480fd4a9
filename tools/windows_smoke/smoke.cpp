// Links and calls every library of the Windows build once and prints OK, so a
// broken cross build, a missing system library or a DLL the program cannot
// find shows up before the service itself is built.
#include <curl/curl.h>
#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <microhttpd.h>
#include <nlohmann/json.hpp>
#include <png.h>
#include <sodium.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

namespace {

bool check(bool ok, const std::string& what) {
  if (!ok) std::cout << "FAILED: " << what << "\n";
  return ok;
}

bool zlib_round_trip() {
  const std::string text(1000, 'x');
  std::array<Bytef, 256> packed{};
  uLongf packed_size = packed.size();
  if (compress(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(text.data()), text.size()) != Z_OK)
    return false;
  std::string back(text.size(), '\0');
  uLongf back_size = back.size();
  return uncompress(reinterpret_cast<Bytef*>(back.data()), &back_size, packed.data(), packed_size) == Z_OK &&
         back == text && zlibVersion()[0] == ZLIB_VERSION[0];
}

bool jpeg_struct() {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

bool freetype_library() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Int major = 0, minor = 0, patch = 0;
  FT_Library_Version(library, &major, &minor, &patch);
  FT_Done_FreeType(library);
  return major == 2;
}

bool libzip_in_memory() {
  // An archive built in memory: exercises Deflate through zlib, not just a
  // version string.
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) return false;
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  bool ok = archive != nullptr;
  if (ok) {
    static const char text[] = "casescreen casescreen casescreen";
    zip_source_t* entry = zip_source_buffer(archive, text, sizeof text - 1, 0);
    ok = entry != nullptr && zip_file_add(archive, "a.txt", entry, ZIP_FL_ENC_UTF_8) >= 0;
    ok = zip_close(archive) == 0 && ok;
  }
  if (ok) {
    zip_stat_t stat;
    ok = zip_source_stat(buffer, &stat) == 0 && stat.size > 0 && zip_libzip_version()[0] != '\0';
  }
  zip_source_free(buffer);
  zip_error_fini(&error);
  return ok;
}

bool sodium_random() {
  if (sodium_init() < 0) return false;
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  for (auto b : bytes)
    if (b != 0) return true;
  return false;
}

bool curl_schannel() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  const bool ok = info != nullptr && info->ssl_version != nullptr &&
                  std::string(info->ssl_version).find("Schannel") != std::string::npos &&
                  std::string(curl_version()).find("libcurl") != std::string::npos;
  curl_global_cleanup();
  return ok;
}

bool spdlog_file() {
  const auto path = std::filesystem::temp_directory_path() / "casescreen-smoke.log";
  {
    auto logger = spdlog::basic_logger_mt("smoke", path.string(), true);
    logger->error("smoke {}", 42);
    logger->flush();
    spdlog::drop("smoke");
  }
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return text.find("smoke 42") != std::string::npos;
}

bool json_parse() {
  const auto doc = nlohmann::json::parse(R"({"名字": "面板", "n": [1, 2, 3]})");
  return doc.at("n").size() == 3 && doc.at("名字").get<std::string>() == "面板";
}

bool thread_runs() {
  int value = 0;
  std::thread worker([&value] { value = 7; });
  worker.join();
  return value == 7;
}

}  // namespace

int main() {
  bool ok = true;
  ok &= check(zlib_round_trip(), "zlib");
  ok &= check(png_access_version_number() >= 10600, "libpng");
  ok &= check(jpeg_struct(), "libjpeg");
  ok &= check(freetype_library(), "freetype");
  ok &= check(libzip_in_memory(), "libzip");
  ok &= check(sodium_random(), "libsodium");
  ok &= check(MHD_get_version() != nullptr && MHD_get_version()[0] != '\0', "libmicrohttpd");
  ok &= check(curl_schannel(), "curl with Schannel");
  ok &= check(fmt::format("{:>4}|{:.1f}", 7, 2.26) == "   7|2.3", "fmt");
  ok &= check(spdlog_file(), "spdlog file sink");
  ok &= check(json_parse(), "nlohmann json");
  ok &= check(thread_runs(), "std::thread");
  std::cout << (ok ? "OK" : "FAILED") << std::endl;
  return ok ? 0 : 1;
}
