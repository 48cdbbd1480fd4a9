#include "platform/sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <future>

namespace cs::platform {
namespace {

TEST(Ipv4SocketAddress, TakesDottedAddressesOnly) {
  struct Case {
    const char* text;
    int port;
    bool accepted;
  };
  const Case cases[] = {
      {"127.0.0.1", 5123, true},   {"0.0.0.0", 80, true},       {"255.255.255.255", 65535, true},
      {"", 5123, false},           {"localhost", 5123, false},  {"1.2.3", 5123, false},
      {"256.0.0.1", 5123, false},  {"::1", 5123, false},        {"10.0.0.1 ", 5123, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Ipv4SocketAddress> address = ipv4_socket_address(c.text, c.port);
    ASSERT_EQ(address.has_value(), c.accepted);
    if (!address) continue;
    sockaddr_in in{};
    std::memcpy(&in, address->bytes.data(), sizeof in);
    EXPECT_EQ(in.sin_family, AF_INET);
    EXPECT_EQ(ntohs(in.sin_port), c.port);
    EXPECT_EQ(address_text(address->get()), c.text);
  }
}

TEST(AddressText, NamesIpv4AndIpv6AndNothingElse) {
  sockaddr_in6 six{};
  six.sin6_family = AF_INET6;
  ASSERT_EQ(inet_pton(AF_INET6, "fe80::1:2", &six.sin6_addr), 1);
  EXPECT_EQ(address_text(reinterpret_cast<const sockaddr*>(&six)), "fe80::1:2");
  six.sin6_addr = in6addr_loopback;
  EXPECT_EQ(address_text(reinterpret_cast<const sockaddr*>(&six)), "::1");

  sockaddr other{};
  other.sa_family = AF_UNIX;
  EXPECT_EQ(address_text(&other), "");
  EXPECT_EQ(address_text(nullptr), "");
}

TEST(ShutDownSocket, WakesABlockedReaderAndLeavesTheHandleOpen) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  auto reader = std::async(std::launch::async, [&] {
    char byte;
    return ::recv(ends[0], &byte, 1, 0);
  });
  EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  shut_down_socket(static_cast<SocketHandle>(ends[0]));
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(reader.get(), 0);  // end of stream, not an error
  EXPECT_EQ(::close(ends[0]), 0);
  ::close(ends[1]);
}

}  // namespace
}  // namespace cs::platform
