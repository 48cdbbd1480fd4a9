#include "platform/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "platform/windows/win_text.h"

#include <cstring>
#include <string>

namespace cs::platform {

void shut_down_socket(SocketHandle socket) { ::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

std::string socket_error_text(int code) {
  // Winsock's codes start at 10000; below that, the C runtime's.
  if (code >= WSABASEERR) return win_error_text(static_cast<DWORD>(code));
  return std::strerror(code);
}

std::string this_host_name() {
  char name[256] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameExA(ComputerNameDnsHostname, name, &size)) return {};
  return std::string(name, size);
}

}  // namespace cs::platform
