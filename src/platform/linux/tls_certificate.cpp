#include "platform/tls_certificate.h"

#include <arpa/inet.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <ctime>
#include <memory>
#include <stdexcept>

namespace cs::platform {

namespace {

void check(int result, const char* what) {
  if (result < 0) throw std::runtime_error(std::string(what) + ": " + gnutls_strerror(result));
}

struct Key {
  gnutls_x509_privkey_t key = nullptr;
  Key() { check(gnutls_x509_privkey_init(&key), "key"); }
  ~Key() { gnutls_x509_privkey_deinit(key); }
};

struct Certificate {
  gnutls_x509_crt_t crt = nullptr;
  Certificate() { check(gnutls_x509_crt_init(&crt), "certificate"); }
  ~Certificate() { gnutls_x509_crt_deinit(crt); }
};

// A GnuTLS export into a string.
template <class Export>
std::string exported(Export export_call, const char* what) {
  gnutls_datum_t out{};
  check(export_call(&out), what);
  std::string text(reinterpret_cast<const char*>(out.data), out.size);
  gnutls_free(out.data);
  return text;
}

}  // namespace

bool tls_available() { return true; }

TlsIdentity make_tls_identity(const std::vector<std::string>& host_names, const std::vector<std::string>& addresses) {
  Key key;
  check(gnutls_x509_privkey_generate(key.key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0),
        "key generation");
  Certificate cert;
  check(gnutls_x509_crt_set_version(cert.crt, 3), "version");
  unsigned char serial[16];
  check(gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial), "serial");
  serial[0] &= 0x7f;  // a positive number
  check(gnutls_x509_crt_set_serial(cert.crt, serial, sizeof serial), "serial");
  const std::time_t now = std::time(nullptr);
  check(gnutls_x509_crt_set_activation_time(cert.crt, now - 24 * 3600), "activation time");
  check(gnutls_x509_crt_set_expiration_time(cert.crt, now + 10L * 365 * 24 * 3600), "expiration time");
  const std::string common_name = host_names.empty() ? std::string("casescreen") : host_names.front();
  check(gnutls_x509_crt_set_dn_by_oid(cert.crt, GNUTLS_OID_X520_COMMON_NAME, 0, common_name.data(),
                                      static_cast<unsigned>(common_name.size())),
        "name");
  for (const std::string& name : host_names) {
    check(gnutls_x509_crt_set_subject_alt_name(cert.crt, GNUTLS_SAN_DNSNAME, name.data(),
                                               static_cast<unsigned>(name.size()), GNUTLS_FSAN_APPEND),
          "host name");
  }
  for (const std::string& address : addresses) {
    unsigned char raw[16];
    unsigned size = 0;
    if (inet_pton(AF_INET, address.c_str(), raw) == 1) {
      size = 4;
    } else if (inet_pton(AF_INET6, address.c_str(), raw) == 1) {
      size = 16;
    } else {
      continue;
    }
    check(gnutls_x509_crt_set_subject_alt_name(cert.crt, GNUTLS_SAN_IPADDRESS, raw, size, GNUTLS_FSAN_APPEND),
          "address");
  }
  check(gnutls_x509_crt_set_key(cert.crt, key.key), "public key");
  check(gnutls_x509_crt_set_basic_constraints(cert.crt, 0, -1), "constraints");
  check(gnutls_x509_crt_set_key_usage(cert.crt, GNUTLS_KEY_DIGITAL_SIGNATURE), "key usage");
  check(gnutls_x509_crt_set_key_purpose_oid(cert.crt, GNUTLS_KP_TLS_WWW_SERVER, 0), "purpose");
  unsigned char key_id[64];
  size_t key_id_size = sizeof key_id;
  check(gnutls_x509_crt_get_key_id(cert.crt, 0, key_id, &key_id_size), "key id");
  check(gnutls_x509_crt_set_subject_key_id(cert.crt, key_id, key_id_size), "key id");
  check(gnutls_x509_crt_sign2(cert.crt, cert.crt, key.key, GNUTLS_DIG_SHA256, 0), "signature");
  TlsIdentity out;
  out.certificate_pem =
      exported([&](gnutls_datum_t* d) { return gnutls_x509_crt_export2(cert.crt, GNUTLS_X509_FMT_PEM, d); }, "certificate");
  out.key_pem =
      exported([&](gnutls_datum_t* d) { return gnutls_x509_privkey_export2(key.key, GNUTLS_X509_FMT_PEM, d); }, "key");
  return out;
}

std::string certificate_fingerprint(const std::string& certificate_pem) {
  Certificate cert;
  gnutls_datum_t pem{reinterpret_cast<unsigned char*>(const_cast<char*>(certificate_pem.data())),
                     static_cast<unsigned>(certificate_pem.size())};
  check(gnutls_x509_crt_import(cert.crt, &pem, GNUTLS_X509_FMT_PEM), "certificate");
  unsigned char digest[32];
  size_t size = sizeof digest;
  check(gnutls_x509_crt_get_fingerprint(cert.crt, GNUTLS_DIG_SHA256, digest, &size), "fingerprint");
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    if (i > 0) out.push_back(':');
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

}  // namespace cs::platform
