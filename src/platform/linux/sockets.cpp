#include "platform/sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace cs::platform {

void shut_down_socket(SocketHandle socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

std::string socket_error_text(int code) { return std::strerror(code); }

std::string this_host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace cs::platform
