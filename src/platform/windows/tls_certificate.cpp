#include "platform/tls_certificate.h"

#include <stdexcept>

namespace cs::platform {

// The cross-built HTTP library has no TLS.
bool tls_available() { return false; }

TlsIdentity make_tls_identity(const std::vector<std::string>&, const std::vector<std::string>&) {
  throw std::runtime_error("HTTPS is not available in this build");
}

std::string certificate_fingerprint(const std::string&) {
  throw std::runtime_error("HTTPS is not available in this build");
}

}  // namespace cs::platform
