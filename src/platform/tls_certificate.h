#pragma once
// The web admin's own TLS certificate: a self-signed ECDSA (P-256) certificate
// for the machine's names and addresses, and the fingerprint the settings page
// shows to compare with the browser's. Where the system's HTTP library has no
// TLS (the Windows build), there is none.
#include <string>
#include <vector>

namespace cs::platform {

struct TlsIdentity {
  std::string certificate_pem;
  std::string key_pem;
};

// Whether this build can serve HTTPS at all.
bool tls_available();

// A new key and a certificate for it, valid for ten years, naming host names
// (DNS names) and addresses (IPv4 or IPv6 texts; others are left out).
// Throws std::runtime_error when it cannot be made.
TlsIdentity make_tls_identity(const std::vector<std::string>& host_names, const std::vector<std::string>& addresses);

// The SHA-256 fingerprint of a PEM certificate as upper-case hexadecimal
// pairs joined by ":", as browsers show it. Throws std::runtime_error for text
// that is not a certificate.
std::string certificate_fingerprint(const std::string& certificate_pem);

}  // namespace cs::platform
