#pragma once
// Runs bench/pillow_panel.py, the Pillow drawing of a scene, as a child process.
#include <filesystem>
#include <optional>
#include <vector>

namespace cs::bench {

// The median milliseconds per frame Pillow took over `frames` frames of the
// scene file; nullopt when the run failed (python3-pil missing, bad scene).
std::optional<double> run_pillow(const std::filesystem::path& scene_json, int frames);

// The median of per-frame times in seconds, in milliseconds.
double median_ms(std::vector<double> seconds);

}  // namespace cs::bench
