#include "platform/linux/address_watch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace cs::platform {

AddressWatch::AddressWatch() {
  socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (socket_ < 0) return;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    ::close(socket_);
    socket_ = -1;
  }
}

AddressWatch::~AddressWatch() {
  if (socket_ >= 0) ::close(socket_);
}

bool AddressWatch::changed() {
  if (socket_ < 0) return true;
  bool any = false;
  char buffer[8192];
  // A burst of notices is drained in a bounded number of reads; whatever is
  // left is seen at the next call, which then reads the list again as well.
  for (int i = 0; i < 64; ++i) {
    const ssize_t n = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      any = true;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return any;
    } else {
      return true;  // ENOBUFS: notices were dropped; anything else: cannot tell
    }
  }
  return true;
}

const NetAddrMap& AddressWatch::addresses() {
  // Drained before reading: a change during the read is announced after it
  // and seen at the next call.
  if (changed() || !kept_) {
    kept_.reset();
    kept_ = read_net_if_addrs();
  }
  return *kept_;
}

}  // namespace cs::platform
