#pragma once
// The few socket calls the web server makes itself (the HTTP library does the
// rest): a connection's handle, shutting it down, and address texts.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct sockaddr;

namespace cs::platform {

// A connected socket: a file descriptor on Linux, a SOCKET on Windows.
using SocketHandle = std::uintptr_t;

// Shuts both directions down and leaves the handle open: a thread blocked on
// the connection wakes, and its owner closes it as usual.
void shut_down_socket(SocketHandle socket);

// The numeric text of an IPv4 or IPv6 address; "" for any other kind.
std::string address_text(const sockaddr* address);

// An IPv4 address and port laid out as the system's sockaddr_in.
struct Ipv4SocketAddress {
  alignas(8) std::array<unsigned char, 16> bytes{};
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(bytes.data()); }
};

// The address for dotted text ("127.0.0.1") and port; nullopt for any other text.
std::optional<Ipv4SocketAddress> ipv4_socket_address(const std::string& text, int port);

// The system's words for the code a failed socket call left: errno on Linux,
// a WSAGetLastError() code on Windows (where an errno code is read as one).
std::string socket_error_text(int code);

// This machine's own name on the network (its host name), "" when the system
// does not give one.
std::string this_host_name();

}  // namespace cs::platform
