#include "platform/sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace cs::platform {

void shut_down_socket(SocketHandle socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

}  // namespace cs::platform
