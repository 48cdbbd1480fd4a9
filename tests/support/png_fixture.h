#pragma once
#include <cstdint>
#include <filesystem>

namespace cs::test {

// Writes a w x h PNG of one opaque colour.
void write_png(const std::filesystem::path& path, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace cs::test
