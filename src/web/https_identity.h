#pragma once
// HTTPS for the admin: whether `setup` asks for it, and the key and
// certificate it is served with.
#include "config/paths.h"
#include "foundation/json.h"
#include "platform/tls_certificate.h"

namespace cs::web {

// `setup`'s switch ("https": true); off when missing, as on every existing
// installation. Also off where the build has no TLS.
inline constexpr const char* kHttpsKey = "https";
bool https_wanted(const Json& config);

// The certificate files made in the data directory, readable by the owner only.
inline constexpr const char* kCertificateFile = "https_certificate.pem";
inline constexpr const char* kKeyFile = "https_key.pem";
// `setup`'s paths of the owner's own certificate and key (PEM), used instead
// when both are given.
inline constexpr const char* kOwnCertificateKey = "https_certificate_file";
inline constexpr const char* kOwnKeyKey = "https_key_file";

// The owner's files when `setup` names them; otherwise the data directory's,
// made at the first call (a new ECDSA key and a certificate for this machine's
// host name, "localhost" and its addresses). Throws std::runtime_error when
// they cannot be read or made.
platform::TlsIdentity https_identity(const config::Paths& paths, const Json& config);

}  // namespace cs::web
