#include "platform/serial_port.h"

#include <libserialport.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace cs::platform {

namespace {

std::optional<speed_t> speed_constant(int baud) {
  switch (baud) {
    case 9600: return B9600;
    case 115200: return B115200;
    case 460800: return B460800;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    default: return std::nullopt;
  }
}

template <class T>
Outcome<T> system_failure(int err) {
  return Outcome<T>::failure(std::strerror(err));
}

}  // namespace

struct SerialPort::Native {
  int fd = -1;
};

SerialPort::SerialPort(std::unique_ptr<Native> native, std::string path)
    : native_(std::move(native)), path_(std::move(path)) {}

bool SerialPort::is_open() const { return native_->fd >= 0; }

std::optional<std::string> find_serial_port_by_vid_pid(int vid, int pid) {
  sp_port** ports = nullptr;
  if (sp_list_ports(&ports) != SP_OK || ports == nullptr) {
    return std::nullopt;
  }
  std::optional<std::string> found;
  for (sp_port** p = ports; *p != nullptr; ++p) {
    if (sp_get_port_transport(*p) != SP_TRANSPORT_USB) continue;
    int port_vid = 0;
    int port_pid = 0;
    if (sp_get_port_usb_vid_pid(*p, &port_vid, &port_pid) != SP_OK) continue;
    if (port_vid == vid && port_pid == pid) {
      found = sp_get_port_name(*p);
      break;
    }
  }
  sp_free_port_list(ports);
  return found;
}

Outcome<std::unique_ptr<SerialPort>> SerialPort::open(const std::string& path, int baud) {
  using Opened = std::unique_ptr<SerialPort>;
  const std::optional<speed_t> speed = speed_constant(baud);
  if (!speed) return Outcome<Opened>::failure("unsupported baud rate " + std::to_string(baud));
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return system_failure<Opened>(errno);
  auto native = std::make_unique<Native>();
  native->fd = fd;
  Opened port(new SerialPort(std::move(native), path));
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return system_failure<Opened>(errno);
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, *speed) != 0 || cfsetospeed(&tio, *speed) != 0) return system_failure<Opened>(errno);
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return system_failure<Opened>(errno);
  tcflush(fd, TCIFLUSH);
  return Outcome<Opened>::success(std::move(port));
}

SerialPort::~SerialPort() { close(); }

void SerialPort::close() noexcept {
  if (native_->fd >= 0) {
    ::close(native_->fd);
    native_->fd = -1;
  }
}

WriteResult SerialPort::write(std::span<const std::uint8_t> data, std::chrono::milliseconds timeout) {
  if (native_->fd < 0) return {0, kPortNotOpen};
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(native_->fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return {done, std::strerror(errno)};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {done, "Write timeout"};
    pollfd pfd{native_->fd, POLLOUT, 0};
    int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (r < 0 && errno != EINTR) return {done, std::strerror(errno)};
    if (r == 0) return {done, "Write timeout"};
    // POLLERR / POLLHUP: the next write reports the error itself.
  }
  return {done, {}};
}

Outcome<std::vector<std::uint8_t>> SerialPort::read_waiting() {
  using Bytes = std::vector<std::uint8_t>;
  if (native_->fd < 0) return Outcome<Bytes>::failure(kPortNotOpen);
  int waiting = 0;
  if (::ioctl(native_->fd, FIONREAD, &waiting) != 0) return system_failure<Bytes>(errno);
  Bytes out(static_cast<std::size_t>(waiting > 0 ? waiting : 0));
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::read(native_->fd, out.data() + got, out.size() - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return system_failure<Bytes>(errno);
    } else {
      break;
    }
  }
  out.resize(got);
  return Outcome<Bytes>::success(std::move(out));
}

}  // namespace cs::platform
