// Frame encoding and change detection per tick, and the bytes a clock-like
// change puts on the wire (counted by the screen emulator) against a full frame.
#include "device/display_link.h"
#include "device/damage_encoder.h"
#include "support/emulator_process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

using cs::raster::Image;

// A busy background so that no block is trivially equal.
Image background() {
  Image img(cs::raster::kFrameWidth, cs::raster::kFrameHeight);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      std::uint8_t* p = img.pixel(x, y);
      p[0] = static_cast<std::uint8_t>(x * 7 + y);
      p[1] = static_cast<std::uint8_t>(y * 3);
      p[2] = static_cast<std::uint8_t>(x ^ y);
      p[3] = 255;
    }
  }
  return img;
}

void fill_rect(Image& img, int x0, int y0, int w, int h) {
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      std::uint8_t* p = img.pixel(x, y);
      p[0] = p[1] = p[2] = p[3] = 255;
    }
  }
}

// "HH:MM:SS" in seven-segment digits of 36 x 64 pixels, the size of a clock
// text element.
void draw_clock(Image& img, long long seconds) {
  static constexpr unsigned char kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  const int digits[6] = {static_cast<int>(seconds / 36000 % 10), static_cast<int>(seconds / 3600 % 10),
                         static_cast<int>(seconds / 600 % 6),    static_cast<int>(seconds / 60 % 10),
                         static_cast<int>(seconds / 10 % 6),     static_cast<int>(seconds % 10)};
  int x = 300;
  const int y = 150, w = 36, h = 64, t = 6;
  for (int i = 0; i < 6; ++i) {
    unsigned s = kSegments[digits[i]];
    if (s & 0x01) fill_rect(img, x, y, w, t);
    if (s & 0x02) fill_rect(img, x + w - t, y, t, h / 2);
    if (s & 0x04) fill_rect(img, x + w - t, y + h / 2, t, h / 2);
    if (s & 0x08) fill_rect(img, x, y + h - t, w, t);
    if (s & 0x10) fill_rect(img, x, y + h / 2, t, h / 2);
    if (s & 0x20) fill_rect(img, x, y, t, h / 2);
    if (s & 0x40) fill_rect(img, x, y + h / 2 - t / 2, w, t);
    x += w + 12;
    if (i == 1 || i == 3) {
      fill_rect(img, x, y + 16, t, t);
      fill_rect(img, x, y + 44, t, t);
      x += 24;
    }
  }
}

// One tick's work in the driver: encode the frame, compare every block with
// the previous frame.
void BM_EncodeAndCompare(benchmark::State& state) {
  const Image bg = background();
  Image frame = bg;
  draw_clock(frame, 43199);
  const Image before = frame;
  frame = bg;
  draw_clock(frame, 43200);
  cs::device::DamageEncoder encoder;
  const std::vector<cs::raster::Box> whole = cs::device::whole_frame();
  std::size_t changed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    encoder.update(before, whole);
    state.ResumeTiming();
    changed = encoder.update(frame, whole).size();
    benchmark::DoNotOptimize(changed);
    benchmark::ClobberMemory();
  }
  state.counters["changed_blocks"] = static_cast<double>(changed);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * cs::device::kFrameBytes);
}
BENCHMARK(BM_EncodeAndCompare)->Unit(benchmark::kMicrosecond);

// A link to the emulator without the connection waits.
cs::device::DisplayLink quick_link(cs::test::EmulatorProcess& emu, const std::atomic<bool>& power) {
  static cs::ServiceCounters counters;
  cs::device::LinkTimings timings;
  timings.reply_wait = std::chrono::milliseconds(300);
  timings.connected = std::chrono::milliseconds(0);
  return cs::device::DisplayLink([] { return true; }, power, counters, timings, emu.device_path());
}

// Standard output goes to /dev/null while it lives.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    close(null_fd);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

// Bytes on the wire per tick for a ticking clock, counted by the emulator,
// against the full first frame of the showing.
void BM_WireBytesPerClockTick(benchmark::State& state) {
  cs::test::EmulatorProcess emu({"--quiet"});
  std::atomic<bool> power{false};
  cs::device::DisplayLink link = quick_link(emu, power);
  QuietStdout quiet;  // the link's console lines would mix with the report
  if (!link.open_link()) {
    state.SkipWithError("no link to the emulator");
    return;
  }
  const Image bg = background();
  Image frame = bg;
  long long clock = 12 * 3600 + 59 * 60 + 30;
  draw_clock(frame, clock);
  link.start_showing();
  link.send_frame(frame);
  cs::Json s = emu.wait_for_frames(1);
  const double full_frame_bytes = s.at("last_frame").at("bytes").get<double>();

  // As the display loop ticks: the clock's box restored and redrawn, only it
  // encoded and compared, the changed blocks written to the pseudo-terminal.
  // Timed up to the last write; the emulator's count is read outside the time.
  const std::vector<cs::raster::Box> clock_box = {cs::raster::Box{300, 150, 300 + 6 * 48 + 2 * 24, 150 + 64}};
  long long frames = 1;
  double tick_bytes = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const cs::raster::Box& b : clock_box)
      for (int y = b.y0; y < b.y1; ++y) std::copy(bg.pixel(b.x0, y), bg.pixel(b.x1, y), frame.pixel(b.x0, y));
    draw_clock(frame, ++clock);
    const cs::device::FrameResult sent = link.send_frame(frame, clock_box);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (sent != cs::device::FrameResult::sent) {
      state.SkipWithError("frame not sent");
      break;
    }
    s = emu.wait_for_frames(++frames);
    tick_bytes += s.at("last_frame").at("bytes").get<double>();
  }
  link.close_link();
  const double ticks = static_cast<double>(frames - 1);
  state.counters["full_frame_bytes"] = full_frame_bytes;
  state.counters["bytes_per_tick"] = ticks > 0 ? tick_bytes / ticks : 0;
  state.counters["full_to_tick_ratio"] = tick_bytes > 0 ? full_frame_bytes * ticks / tick_bytes : 0;
}
BENCHMARK(BM_WireBytesPerClockTick)->Iterations(60)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A showing's first frame, all 15,360 blocks, written to the pseudo-terminal
// (many packets to a write) and read by the emulator.
void BM_WholeFrameToScreen(benchmark::State& state) {
  cs::test::EmulatorProcess emu({"--quiet"});
  std::atomic<bool> power{false};
  cs::device::DisplayLink link = quick_link(emu, power);
  QuietStdout quiet;
  if (!link.open_link()) {
    state.SkipWithError("no link to the emulator");
    return;
  }
  const Image frame = background();
  long long frames = 0;
  for (auto _ : state) {
    link.start_showing();
    const auto t0 = std::chrono::steady_clock::now();
    const cs::device::FrameResult sent = link.send_frame(frame);
    emu.wait_for_frames(++frames);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (sent != cs::device::FrameResult::sent) {
      state.SkipWithError("frame not sent");
      break;
    }
  }
  link.close_link();
}
BENCHMARK(BM_WholeFrameToScreen)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
