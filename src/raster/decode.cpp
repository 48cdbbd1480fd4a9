#include "raster/decode.h"

#include "raster/bmp_decode.h"
#include "raster/gif_decode.h"
#include "raster/webp_decode.h"

#include "foundation/file_read.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace cs::raster {
namespace {

// ---- PNG ----

struct PngReadState {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
  char message[256];
};

void png_read_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* s = static_cast<PngReadState*>(png_get_io_ptr(png));
  if (s->pos + length > s->size) {
    png_error(png, "file is truncated");
  }
  std::memcpy(out, s->data + s->pos, length);
  s->pos += length;
}

void png_on_error(png_structp png, png_const_charp msg) {
  auto* s = static_cast<PngReadState*>(png_get_error_ptr(png));
  std::snprintf(s->message, sizeof s->message, "%s", msg);
  png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

// Every object whose lifetime crosses setjmp lives outside the function that calls it.
struct PngDecoder {
  PngReadState state{};
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<png_bytep> rows;
  std::uint64_t max_pixels = kMaxDecodePixels;
  bool too_large = false;
  ~PngDecoder() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Returns an empty string on success, else the failure text. Kept free of C++
// objects with destructors so that longjmp skips nothing.
bool png_run(PngDecoder& d, Image& out, std::string& error) {
  if (setjmp(png_jmpbuf(d.png))) {
    error = d.state.message;
    return false;
  }
  png_set_read_fn(d.png, &d.state, png_read_memory);
  png_read_info(d.png, d.info);
  png_uint_32 w = png_get_image_width(d.png, d.info);
  png_uint_32 h = png_get_image_height(d.png, d.info);
  if (w == 0 || h == 0 || static_cast<std::uint64_t>(w) * h > d.max_pixels) {
    std::snprintf(d.state.message, sizeof d.state.message,
                  "PNG picture too large: %u x %u exceeds the limit of %llu pixels", static_cast<unsigned>(w),
                  static_cast<unsigned>(h), static_cast<unsigned long long>(d.max_pixels));
    d.too_large = w != 0 && h != 0;
    error = d.state.message;
    return false;
  }
  int color = png_get_color_type(d.png, d.info);
  int depth = png_get_bit_depth(d.png, d.info);
  if (depth == 16) png_set_strip_16(d.png);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(d.png);
  if (png_get_valid(d.png, d.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(d.png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(d.png);
  png_set_filler(d.png, 0xFF, PNG_FILLER_AFTER);  // no effect when alpha is already present
  png_set_interlace_handling(d.png);
  png_read_update_info(d.png, d.info);
  if (png_get_rowbytes(d.png, d.info) != static_cast<png_size_t>(w) * 4) {
    std::snprintf(d.state.message, sizeof d.state.message, "PNG picture has an unsupported pixel layout");
    error = d.state.message;
    return false;
  }
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.rgba.assign(static_cast<std::size_t>(w) * h * 4, 0);
  d.rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) d.rows[y] = out.rgba.data() + static_cast<std::size_t>(y) * w * 4;
  png_read_image(d.png, d.rows.data());
  png_read_end(d.png, nullptr);
  return true;
}

Image decode_png(const std::string& bytes, std::uint64_t max_pixels) {
  PngDecoder d;
  d.max_pixels = max_pixels;
  d.state.data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  d.state.size = bytes.size();
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d.state, png_on_error, png_on_warning);
  if (!d.png) throw RasterError("PNG decoder could not start");
  d.info = png_create_info_struct(d.png);
  if (!d.info) throw RasterError("PNG decoder could not start");
  Image out;
  std::string error;
  if (!png_run(d, out, error)) {
    if (d.too_large) throw PictureTooLarge("PNG picture cannot be read: " + error);
    throw RasterError("PNG picture cannot be read: " + error);
  }
  return out;
}

// ---- JPEG ----

struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_on_error(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

// A premature end of the data is a failure, not a grey-filled picture; other
// warnings (stray bytes and the like) are tolerated.
void jpeg_on_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
    auto* e = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::snprintf(e->message, sizeof e->message, "file is truncated");
    std::longjmp(e->jump, 1);
  }
}

struct JpegDecoder {
  jpeg_decompress_struct cinfo{};
  JpegErrorManager err{};
  std::vector<std::uint8_t> cmyk_row;
  std::uint64_t max_pixels = kMaxDecodePixels;
  bool too_large = false;
  bool created = false;
  ~JpegDecoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

bool jpeg_run(JpegDecoder& d, const std::string& bytes, Image& out, std::string& error) {
  if (setjmp(d.err.jump)) {
    error = d.err.message;
    return false;
  }
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  jpeg_mem_src(&d.cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d.cinfo, TRUE);
  std::uint64_t w = d.cinfo.image_width;
  std::uint64_t h = d.cinfo.image_height;
  if (w == 0 || h == 0 || w * h > d.max_pixels) {
    std::snprintf(d.err.message, sizeof d.err.message,
                  "JPEG picture too large: %llu x %llu exceeds the limit of %llu pixels",
                  static_cast<unsigned long long>(w), static_cast<unsigned long long>(h),
                  static_cast<unsigned long long>(d.max_pixels));
    d.too_large = w != 0 && h != 0;
    error = d.err.message;
    return false;
  }
  bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
  d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&d.cinfo);
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.rgba.assign(static_cast<std::size_t>(w) * h * 4, 255);
  if (cmyk) d.cmyk_row.resize(static_cast<std::size_t>(w) * 4);
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    std::uint8_t* dst = out.rgba.data() + static_cast<std::size_t>(d.cinfo.output_scanline) * w * 4;
    JSAMPROW row = cmyk ? d.cmyk_row.data() : dst;
    jpeg_read_scanlines(&d.cinfo, &row, 1);
    if (cmyk) {
      // Adobe writes CMYK inverted; the ink amount k is 255 - K.
      for (std::size_t x = 0; x < w; ++x) {
        const std::uint8_t* s = &d.cmyk_row[x * 4];
        unsigned k = s[3];
        dst[x * 4 + 0] = static_cast<std::uint8_t>(s[0] * k / 255);
        dst[x * 4 + 1] = static_cast<std::uint8_t>(s[1] * k / 255);
        dst[x * 4 + 2] = static_cast<std::uint8_t>(s[2] * k / 255);
        dst[x * 4 + 3] = 255;
      }
    }
  }
  jpeg_finish_decompress(&d.cinfo);
  return true;
}

Image decode_jpeg(const std::string& bytes, std::uint64_t max_pixels) {
  JpegDecoder d;
  d.max_pixels = max_pixels;
  d.cinfo.err = jpeg_std_error(&d.err.pub);
  d.err.pub.error_exit = jpeg_on_error;
  d.err.pub.emit_message = jpeg_on_message;
  Image out;
  std::string error;
  if (!jpeg_run(d, bytes, out, error)) {
    if (d.too_large) throw PictureTooLarge("JPEG picture cannot be read: " + error);
    throw RasterError("JPEG picture cannot be read: " + error);
  }
  return out;
}

}  // namespace

PictureFormat picture_format(std::string_view bytes) {
  static const unsigned char kPngSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSig, 8) == 0) return PictureFormat::png;
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF) {
    return PictureFormat::jpeg;
  }
  if (bytes.size() >= 6 && (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a")) return PictureFormat::gif;
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return PictureFormat::bmp;
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") return PictureFormat::webp;
  return PictureFormat::unknown;
}

const char* picture_extension(PictureFormat format) {
  switch (format) {
    case PictureFormat::png: return "png";
    case PictureFormat::jpeg: return "jpg";
    case PictureFormat::gif: return "gif";
    case PictureFormat::bmp: return "bmp";
    case PictureFormat::webp: return "webp";
    case PictureFormat::unknown: break;
  }
  return "";
}

const char* picture_media_type(PictureFormat format) {
  switch (format) {
    case PictureFormat::png: return "image/png";
    case PictureFormat::jpeg: return "image/jpeg";
    case PictureFormat::gif: return "image/gif";
    case PictureFormat::bmp: return "image/bmp";
    case PictureFormat::webp: return "image/webp";
    case PictureFormat::unknown: break;
  }
  return "application/octet-stream";
}

Image decode_image(const std::string& bytes, std::uint64_t max_pixels) {
  switch (picture_format(bytes)) {
    case PictureFormat::png: return decode_png(bytes, max_pixels);
    case PictureFormat::jpeg: return decode_jpeg(bytes, max_pixels);
    case PictureFormat::gif: return decode_gif(bytes, max_pixels);
    case PictureFormat::bmp: return decode_bmp(bytes, max_pixels);
    case PictureFormat::webp: return decode_webp(bytes, max_pixels);
    case PictureFormat::unknown: break;
  }
  if (bytes.empty()) throw RasterError("picture file is empty");
  throw RasterError("picture format not recognised (PNG, JPEG, GIF, BMP and WebP are read)");
}

Image decode_image_file(const std::filesystem::path& path, std::uint64_t max_pixels, std::size_t max_file_bytes) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw RasterError("picture file not found: " + path.string());
  Outcome<std::string> bytes = read_file(path, max_file_bytes);
  if (!bytes) throw RasterError("cannot read picture file: " + bytes.error());
  return decode_image(bytes.value(), max_pixels);
}

}  // namespace cs::raster
