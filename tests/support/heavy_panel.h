#pragma once
// The heaviest panel the drawing budgets let through: as many elements as a
// pass draws, each as large as allowed, over pictures of the largest size.
#include "foundation/json.h"

#include <filesystem>

namespace cs::test {

struct HeavyPanel {
  Json sensor;  // the element list
  Json hass;    // Home Assistant states the pointers and sectors show
};

// Writes its pictures into img_dir; texts use the font family "default_font".
HeavyPanel heavy_panel(const std::filesystem::path& img_dir);

// Peak resident memory of this process since the last reset, in KiB, and the reset.
long peak_rss_kib();
void reset_peak_rss();

// Sanitizer builds keep freed memory in quarantine and pad every allocation,
// so resident-memory bounds only mean something in the normal build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kResidentMemoryIsMeaningful = false;
#else
inline constexpr bool kResidentMemoryIsMeaningful = true;
#endif

}  // namespace cs::test
