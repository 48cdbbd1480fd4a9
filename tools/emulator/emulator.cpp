#include "emulator.h"

#include "png_encode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace cs::emulator {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

void write_file_replacing(const fs::path& path, const std::string& bytes) {
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

}  // namespace

Emulator::Emulator(EmulatorOptions options) : options_(std::move(options)) {
  png_ = encode_frame_png(model_.frame_buffer);
}

Emulator::~Emulator() {
  close_device();
  std::error_code ec;
  fs::remove(options_.link_path, ec);
}

void Emulator::note(const std::string& line) const {
  if (options_.quiet) return;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void Emulator::appear() {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) fail("posix_openpt");
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    ::close(master);
    fail("unlockpt");
  }
  char name[256];
  if (ptsname_r(master, name, sizeof name) != 0) {
    ::close(master);
    fail("ptsname_r");
  }
  // The emulator keeps the slave open itself: the terminal then survives the
  // service closing and reopening it, and its raw settings stay in place.
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    ::close(master);
    fail(std::string("open ") + name);
  }
  termios tio{};
  tcgetattr(slave, &tio);
  cfmakeraw(&tio);
  tcsetattr(slave, TCSANOW, &tio);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  fs::path link(options_.link_path);
  fs::path tmp = link;
  tmp += ".new";
  std::error_code ec;
  fs::remove(tmp, ec);
  fs::create_symlink(name, tmp);
  fs::rename(tmp, link);

  std::lock_guard lock(mutex_);
  master_fd_ = master;
  slave_fd_ = slave;
  pty_path_ = name;
  return_at_.reset();
  parser_.reset();
}

void Emulator::close_device() {
  if (master_fd_ >= 0) ::close(master_fd_);
  if (slave_fd_ >= 0) ::close(slave_fd_);
  master_fd_ = slave_fd_ = -1;
}

void Emulator::vanish_locked(double seconds) {
  close_device();
  std::error_code ec;
  fs::remove(options_.link_path, ec);
  if (model_.in_frame) {
    ++model_.aborted_frames;
    model_.in_frame = false;
  }
  ++model_.vanishes;
  model_.event("vanish");
  parser_.reset();
  return_at_ = Clock::now() + std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
  char when[32];
  std::snprintf(when, sizeof when, "%g", seconds);
  note("screen vanished (" + pty_path_ + "), back in " + when + " s");
}

void Emulator::handle_input(const std::uint8_t* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  model_.bytes += static_cast<long long>(size);
  parser_.feed({data, size});
  WireMessage m;
  while (master_fd_ >= 0 && parser_.next(m)) {
    if (m.command == device::kCmdFrameStart && faults_.vanish_after_packets == 0) {
      model_.apply(m);
      faults_.vanish_after_packets = -1;
      vanish_locked(faults_.vanish_seconds);
      break;
    }
    bool completed = model_.apply(m);
    if ((m.command == device::kCmdScreenOn || m.command == device::kCmdScreenOff) && faults_.reply) {
      const std::string& r = *faults_.reply;
      if (!r.empty() && ::write(master_fd_, r.data(), r.size()) == static_cast<ssize_t>(r.size())) {
        ++model_.replies;
      }
    }
    if (completed) {
      png_pending_ = true;
      model_.frame_ended_at(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    }
    if (m.command == device::kCmdBlock && faults_.vanish_after_packets > 0 && model_.in_frame &&
        model_.current.packets >= faults_.vanish_after_packets) {
      faults_.vanish_after_packets = -1;
      vanish_locked(faults_.vanish_seconds);
      break;
    }
  }
  model_.skipped_bytes = parser_.skipped();
}

void Emulator::publish_png() {
  device::Bytes copy;
  long long frame = 0;
  {
    std::lock_guard lock(mutex_);
    if (!png_pending_) return;
    png_pending_ = false;
    copy = model_.frame_buffer;
    frame = model_.frames;
  }
  std::string png = encode_frame_png(copy);
  if (!options_.out_dir.empty()) {
    try {
      write_file_replacing(fs::path(options_.out_dir) / "frame.png", png);
    } catch (const std::exception& e) {
      note(std::string("cannot write frame.png: ") + e.what());
    }
  }
  std::lock_guard lock(mutex_);
  png_ = std::move(png);
  png_frame_ = frame;
}

void Emulator::run(int stop_fd) {
  std::vector<std::uint8_t> buffer(65536);
  for (;;) {
    int master = -1;
    long long slow = 0;
    {
      std::lock_guard lock(mutex_);
      if (vanish_now_seconds_) {
        if (master_fd_ >= 0) vanish_locked(*vanish_now_seconds_);
        vanish_now_seconds_.reset();
      }
      master = master_fd_;
      slow = faults_.slow_bytes_per_second;
      if (master < 0 && return_at_ && Clock::now() >= *return_at_) {
        return_at_.reset();
        master = -2;  // come back below, outside the lock
      }
    }
    if (master == -2) {
      appear();
      note("screen is back: " + pty_path() + " (link " + options_.link_path + ")");
      std::lock_guard lock(mutex_);
      model_.event("return");
      continue;
    }
    pollfd fds[2] = {{stop_fd, POLLIN, 0}, {master, POLLIN, 0}};
    int r = ::poll(fds, master >= 0 ? 2 : 1, 50);
    if (r < 0 && errno != EINTR) fail("poll");
    if (fds[0].revents & POLLIN) return;
    if (master >= 0 && (fds[1].revents & POLLIN)) {
      if (slow > 0) {
        // A slow screen takes at most a twentieth of its rate every 50 ms.
        auto budget = static_cast<std::size_t>(std::max<long long>(1, slow / 20));
        while (budget > 0) {
          ssize_t n = ::read(master, buffer.data(), std::min(budget, buffer.size()));
          if (n <= 0) break;
          handle_input(buffer.data(), static_cast<std::size_t>(n));
          budget -= static_cast<std::size_t>(n);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      } else {
        ssize_t n = ::read(master, buffer.data(), buffer.size());
        if (n > 0) handle_input(buffer.data(), static_cast<std::size_t>(n));
      }
    }
    publish_png();
  }
}

std::string Emulator::control(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  std::lock_guard lock(mutex_);
  if (word == "reply") {
    std::string text;
    std::getline(in >> std::ws, text);
    if (text.empty()) throw std::invalid_argument("reply needs a text (or use reply-none)");
    faults_.reply = text;
    return "reply \"" + text + "\"";
  }
  if (word == "reply-none") {
    faults_.reply.reset();
    return "no reply";
  }
  if (word == "vanish") {
    long long packets = -1;
    double seconds = -1;
    if (!(in >> packets >> seconds) || packets < 0 || seconds < 0) {
      throw std::invalid_argument("usage: vanish PACKETS SECONDS");
    }
    faults_.vanish_after_packets = packets;
    faults_.vanish_seconds = seconds;
    return "vanish after " + std::to_string(packets) + " packets of the next frame";
  }
  if (word == "vanish-now") {
    double seconds = -1;
    if (!(in >> seconds) || seconds < 0) throw std::invalid_argument("usage: vanish-now SECONDS");
    vanish_now_seconds_ = seconds;
    return "vanishing";
  }
  if (word == "slow") {
    long long bps = -1;
    if (!(in >> bps) || bps < 0) throw std::invalid_argument("usage: slow BYTES_PER_SECOND");
    faults_.slow_bytes_per_second = bps;
    return bps == 0 ? "full speed" : "reading " + std::to_string(bps) + " bytes/s";
  }
  if (word == "clear") {
    faults_ = Faults{};
    return "faults cleared";
  }
  if (word == "reset-counters") {
    device::Bytes keep = std::move(model_.frame_buffer);
    bool on = model_.screen_on;
    bool in_frame = model_.in_frame;
    model_ = ScreenModel{};
    model_.frame_buffer = std::move(keep);
    model_.screen_on = on;
    model_.in_frame = in_frame;
    return "counters reset";
  }
  throw std::invalid_argument("unknown command \"" + word + "\"");
}

Json Emulator::stats() const {
  std::lock_guard lock(mutex_);
  Json j;
  j["present"] = master_fd_ >= 0;
  j["pty"] = pty_path_;
  j["link"] = options_.link_path;
  j.update(model_.to_json());
  j["png_frame"] = png_frame_;
  Json f;
  f["reply"] = faults_.reply ? Json(*faults_.reply) : Json(nullptr);
  f["vanish"] = faults_.vanish_after_packets >= 0
                    ? Json{{"after_packets", faults_.vanish_after_packets}, {"seconds", faults_.vanish_seconds}}
                    : Json(nullptr);
  f["slow_bytes_per_second"] = faults_.slow_bytes_per_second;
  j["faults"] = f;
  return j;
}

device::Bytes Emulator::frame_buffer() const {
  std::lock_guard lock(mutex_);
  return model_.frame_buffer;
}

std::string Emulator::png() const {
  std::lock_guard lock(mutex_);
  return png_;
}

std::string Emulator::pty_path() const {
  std::lock_guard lock(mutex_);
  return pty_path_;
}

}  // namespace cs::emulator
