#include "platform/linux/address_watch.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

namespace cs::platform {
namespace {

bool has_address(const NetAddrMap& addrs, const std::string& name, const std::string& address) {
  for (const auto& [interface, list] : addrs) {
    if (interface != name) continue;
    if (std::any_of(list.begin(), list.end(), [&](const NetAddress& a) { return a.address == address; })) return true;
  }
  return false;
}

// Runs body on a thread of its own network namespace (a fresh one holds only a
// loopback that is down and has no address); false when none can be made here.
template <typename Body>
bool in_new_network(Body body) {
  bool made = false;
  std::thread([&] {
    if (unshare(CLONE_NEWNET) != 0) return;
    made = true;
    body();
  }).join();
  return made;
}

void loopback_up(int sock) {
  ifreq req{};
  std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
  ASSERT_EQ(ioctl(sock, SIOCGIFFLAGS, &req), 0);
  req.ifr_flags |= IFF_UP;
  ASSERT_EQ(ioctl(sock, SIOCSIFFLAGS, &req), 0);
}

void add_address(int sock, const char* label, const char* address) {
  ifreq req{};
  std::strncpy(req.ifr_name, label, IFNAMSIZ - 1);
  auto* in = reinterpret_cast<sockaddr_in*>(&req.ifr_addr);
  in->sin_family = AF_INET;
  ASSERT_EQ(inet_pton(AF_INET, address, &in->sin_addr), 1);
  ASSERT_EQ(ioctl(sock, SIOCSIFADDR, &req), 0);
}

// The list is kept between calls and read again after each kind of change the
// collector shows: an interface coming up, an address added to one.
TEST(AddressWatch, SeesALinkComingUpAndAnAddressAdded) {
  const bool made = in_new_network([] {
    AddressWatch watch;
    EXPECT_FALSE(has_address(watch.addresses(), "lo", "127.0.0.1"));
    EXPECT_FALSE(has_address(watch.addresses(), "lo", "127.0.0.1"));  // kept, unchanged

    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    loopback_up(sock);
    EXPECT_TRUE(has_address(watch.addresses(), "lo", "127.0.0.1"));
    EXPECT_FALSE(has_address(watch.addresses(), "lo:1", "10.9.8.7"));
    add_address(sock, "lo:1", "10.9.8.7");  // listed under its label
    EXPECT_TRUE(has_address(watch.addresses(), "lo:1", "10.9.8.7"));
    close(sock);
  });
  if (!made) GTEST_SKIP() << "no network namespace can be made here";
}

}  // namespace
}  // namespace cs::platform
