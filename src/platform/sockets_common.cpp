// The socket helpers both systems share; only the headers differ.
#include "platform/sockets.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>

namespace cs::platform {

static_assert(sizeof(sockaddr_in) <= sizeof(Ipv4SocketAddress::bytes));

std::string address_text(const sockaddr* address) {
  if (address == nullptr) return "";
  char text[INET6_ADDRSTRLEN] = {0};
  const char* written = nullptr;
  if (address->sa_family == AF_INET) {
    written = inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    written = inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  }
  return written != nullptr ? text : "";
}

std::optional<Ipv4SocketAddress> ipv4_socket_address(const std::string& text, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1) return std::nullopt;
  Ipv4SocketAddress out;
  std::memcpy(out.bytes.data(), &address, sizeof address);
  return out;
}

}  // namespace cs::platform
