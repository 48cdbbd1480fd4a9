#include "device/display_link.h"

#include "foundation/console.h"
#include "device/send_data.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <thread>

namespace cs::device {

namespace {

// The reply as text: printable ASCII as itself, anything else as \xNN.
std::string reply_text(const std::vector<std::uint8_t>& reply) {
  std::string out;
  for (std::uint8_t b : reply) {
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(static_cast<char>(b));
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", b);
      out += buf;
    }
  }
  return out;
}

}  // namespace

DisplayLink::DisplayLink(ScreenWantedReader read_screen_wanted, const std::atomic<bool>& power, ServiceCounters& counters,
                         LinkTimings timings, std::optional<std::string> port_override)
    : index_bytes_list(make_index_bytes_list()),
      read_screen_wanted_(std::move(read_screen_wanted)),
      power_(power),
      counters_(counters),
      timings_(timings),
      port_override_(std::move(port_override)),
      screen_on_(bytes_from_hex(kScreenOnHex)),
      screen_off_(bytes_from_hex(kScreenOffHex)),
      header_start_(bytes_from_hex(kHeaderStartHex)),
      header_(bytes_from_hex(kHeaderHex)),
      header_end_(bytes_from_hex(kHeaderEndHex)) {}

void DisplayLink::count_frame(std::size_t blocks) {
  counters_.frames_sent.fetch_add(1, std::memory_order_relaxed);
  counters_.frame_bytes_sent.fetch_add(header_start_.size() + blocks * kPacketSize + header_end_.size(),
                                       std::memory_order_relaxed);
}

void DisplayLink::fail_attempt() {
  ser.reset();
  std::this_thread::sleep_for(timings_.failed_attempt);
}

bool DisplayLink::open_link() {
  std::optional<std::string> path;
  if (port_override_) {
    // A device path must exist; a bare port name (COM9) is resolved by the
    // system when the port is opened.
    const bool bare_name = port_override_->find_first_of("/\\") == std::string::npos;
    std::error_code ec;
    if (bare_name || std::filesystem::exists(*port_override_, ec)) path = *port_override_;
  } else {
    path = platform::find_serial_port_by_vid_pid(kScreenVid, kScreenPid);
  }
  if (!path) {
    say("找不到设备");
    std::this_thread::sleep_for(timings_.failed_attempt);
    return false;
  }
  say("找到端口: " + *path);
  Outcome<std::unique_ptr<platform::SerialPort>> opened = platform::SerialPort::open(*path, kScreenBaud);
  if (!opened) {
    say("无法打开串口: " + opened.error());
    fail_attempt();
    return false;
  }
  ser = opened.take();

  bool wanted_on = false;
  try {
    wanted_on = read_screen_wanted_();
  } catch (const std::exception& e) {
    say(std::string("json配置文件错误: ") + e.what());
    fail_attempt();
    return false;
  }
  if (!send_data(ser, wanted_on ? screen_on_ : screen_off_, 2, timings_)) {
    say(wanted_on ? "发送开机失败" : "发送关机失败");
    fail_attempt();
    return false;
  }

  std::this_thread::sleep_for(timings_.reply_wait);
  const Outcome<std::vector<std::uint8_t>> waiting = ser->read_waiting();
  if (!waiting) {
    say("无法打开串口: " + waiting.error());
    fail_attempt();
    return false;
  }
  const std::vector<std::uint8_t>& reply = waiting.value();
  bool answered = std::find(reply.begin(), reply.end(), std::uint8_t{'A'}) != reply.end();
  if (!answered) {
    say("连接失败: " + reply_text(reply));
    fail_attempt();
    return false;
  }
  say("成功连接: " + reply_text(reply));
  if (connected_before_) counters_.screen_reconnects.fetch_add(1, std::memory_order_relaxed);
  connected_before_ = true;
  screen_on = true;
  screen_.reset();  // a new connection always starts with a whole frame
  std::this_thread::sleep_for(timings_.connected);
  return true;
}

void DisplayLink::set_screen(bool enabled) {
  if (enabled && !screen_on) {
    if (!send_data(ser, screen_on_, 2, timings_)) {
      ser.reset();
      say("发送打开失败");
    }
    screen_on = true;
    say("数据变化-2： True");
  } else if (!enabled && screen_on) {
    if (!send_data(ser, screen_off_, 2, timings_)) {
      ser.reset();
      say("发送关闭失败");
    }
    screen_on = false;
    say("数据变化-1： False");
  }
}

FrameResult DisplayLink::send_frame(const raster::Image& frame) { return send_frame(frame, whole_frame()); }

FrameResult DisplayLink::send_frame(const raster::Image& frame, const std::vector<raster::Box>& damage) {
  try {
    if (!send_data(ser, header_start_, 5, timings_)) {
      ser.reset();
      say("无法发送起始头");
      return FrameResult::failed;
    }
    const std::vector<std::size_t>& changed = screen_.update(frame, damage);

    if (power_.load()) {
      say("进入休眠/睡眠状态");
      send_data(ser, screen_off_, 2, timings_);
      ser.reset();
      screen_.reset();
      return FrameResult::host_sleeping;
    }

    if (const std::optional<std::size_t> stopped = send_blocks(changed)) {
      ser.reset();
      screen_.reset();
      say("数据块 " + std::to_string(kBlockSize * *stopped) + " 发送失败");
      return FrameResult::failed;
    }

    // With the host going to sleep the frame end is left out; the blocks are
    // on the screen all the same.
    bool sleeping = power_.load();
    if (!sleeping && !send_data(ser, header_end_, 3, timings_)) {
      ser.reset();
      screen_.reset();
      say("无法发送结束尾");
      return FrameResult::frame_end_failed;
    }
    if (sleeping) return FrameResult::host_sleeping;
    count_frame(changed.size());
    return FrameResult::sent;
  } catch (const std::exception& e) {
    say(std::string("发送过程出错: ") + e.what());
    ser.reset();
    screen_.reset();
    return FrameResult::failed;
  }
}

std::optional<std::size_t> DisplayLink::send_blocks(const std::vector<std::size_t>& blocks) {
  const Bytes& encoded = screen_.bytes();
  for (std::size_t first = 0; first < blocks.size(); first += kPacketsPerWrite) {
    const std::size_t count = std::min(kPacketsPerWrite, blocks.size() - first);
    batch_.resize(count * kPacketSize);
    std::uint8_t* out = batch_.data();
    for (std::size_t k = first; k < first + count; ++k, out += kPacketSize) {
      const std::size_t i = blocks[k];
      std::memcpy(out, header_.data(), kCommandSize);
      std::memcpy(out + kCommandSize, index_bytes_list[i].data(), kOffsetSize);
      std::memcpy(out + kCommandSize + kOffsetSize, encoded.data() + i * kBlockSize, kBlockSize);
    }
    // A failed write is taken up again at the byte it stopped at, three tries
    // in all for the write.
    std::size_t done = 0;
    for (int failures = 0; done < batch_.size();) {
      const platform::WriteResult wrote = write_to(ser, std::span<const std::uint8_t>(batch_).subspan(done), timings_);
      if (wrote.ok()) {
        done = batch_.size();
        continue;
      }
      done += wrote.written;
      const std::size_t packet = std::min(done / kPacketSize, count - 1);
      say("发送失败: " + wrote.error + " 数据: " +
          to_hex(std::span<const std::uint8_t>(batch_).subspan(packet * kPacketSize, kPacketSize)));
      if (++failures == 3) {
        close_after_failures(ser, timings_);
        return blocks[first + packet];
      }
      std::this_thread::sleep_for(timings_.retry_pause);
    }
  }
  return std::nullopt;
}

void DisplayLink::close_link() {
  if (!ser) return;
  if (!send_data(ser, screen_off_, 2, timings_)) {
    say("发送关闭失败");
  }
  std::this_thread::sleep_for(timings_.shutdown);
  ser.reset();
}

}  // namespace cs::device
