#pragma once
// The tray icon's picture, shared by the platforms that show one.
#include "raster/image.h"

#include <filesystem>
#include <string>

namespace cs::platform {

// The icon file icon_name in images_dir (the resource directory's
// static/images), scaled to size x size with Lanczos resampling. When it cannot
// be loaded, a message is printed and the picture is solid red.
raster::Image create_image(const std::filesystem::path& images_dir, const std::string& icon_name = "icon.ico", int size = 16);

}  // namespace cs::platform
