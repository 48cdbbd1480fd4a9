#include "platform/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace cs::platform {

void shut_down_socket(SocketHandle socket) { ::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

}  // namespace cs::platform
