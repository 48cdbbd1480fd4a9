#pragma once
// A plain TCP connection to a server on loopback, for requests no polite client
// sends: a head without its body, headers a line at a time.
#include <chrono>
#include <string>
#include <string_view>

namespace cs::test {

struct RawResponse {
  int status = 0;  // 0: nothing complete arrived
  std::string head;
  std::string body;
};

class RawConnection {
 public:
  // source_ip: any address of 127.0.0.0/8. Throws when the connection fails.
  explicit RawConnection(int port, const std::string& source_ip = "127.0.0.1");
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // false once the server has closed the connection.
  bool send(std::string_view bytes);
  // One response (head, and a body of its Content-Length), or status 0 when
  // none is complete within the timeout.
  RawResponse read_response(std::chrono::milliseconds timeout);
  // The response to a HEAD request: the head, and in body whatever else
  // arrives within a short grace time (nothing, from a correct server).
  RawResponse read_head_only_response(std::chrono::milliseconds timeout);
  // Whether the server has closed the connection (end of stream or reset),
  // without waiting; whatever it sent is dropped.
  bool closed_by_server();

 private:
  int fd_ = -1;
  bool closed_ = false;
};

}  // namespace cs::test
