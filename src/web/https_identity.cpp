#include "web/https_identity.h"

#include "foundation/console.h"
#include "foundation/file_read.h"
#include "foundation/json_values.h"
#include "platform/file_replace.h"
#include "platform/os_counters.h"
#include "platform/sockets.h"

#include <stdexcept>

namespace cs::web {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxPemBytes = 1 << 20;

std::string read_pem(const fs::path& file) {
  Outcome<std::string> text = read_file(file, kMaxPemBytes);
  if (!text) throw std::runtime_error("cannot read " + file.string() + ": " + text.error());
  return text.take();
}

const Json* setup_text(const Json& config, const char* key) {
  auto setup = config.find("setup");
  if (setup == config.end() || !setup->is_object()) return nullptr;
  auto value = setup->find(key);
  return value != setup->end() && value->is_string() && !value->get_ref<const std::string&>().empty() ? &*value : nullptr;
}

}  // namespace

bool https_wanted(const Json& config) {
  if (!platform::tls_available()) return false;
  auto setup = config.find("setup");
  if (setup == config.end() || !setup->is_object()) return false;
  auto value = setup->find(kHttpsKey);
  return value != setup->end() && json_truthy(*value);
}

platform::TlsIdentity https_identity(const config::Paths& paths, const Json& config) {
  const Json* own_certificate = setup_text(config, kOwnCertificateKey);
  const Json* own_key = setup_text(config, kOwnKeyKey);
  if (own_certificate != nullptr && own_key != nullptr) {
    return {read_pem(own_certificate->get<std::string>()), read_pem(own_key->get<std::string>())};
  }
  const fs::path certificate = paths.data_dir / kCertificateFile;
  const fs::path key = paths.data_dir / kKeyFile;
  std::error_code ec;
  if (fs::exists(certificate, ec) && fs::exists(key, ec)) return {read_pem(certificate), read_pem(key)};

  std::vector<std::string> names = {"localhost"};
  if (const std::string host = platform::this_host_name(); !host.empty()) {
    names.insert(names.begin(), {host, host + ".local"});
  }
  std::vector<std::string> addresses = {"127.0.0.1", "::1"};
  try {
    for (const auto& [interface_name, list] : platform::read_net_if_addrs()) {
      for (const platform::NetAddress& a : list) addresses.push_back(a.address.substr(0, a.address.find('%')));
    }
  } catch (const std::exception&) {
    // The certificate then names loopback and the host name only.
  }
  platform::TlsIdentity made = platform::make_tls_identity(names, addresses);
  fs::create_directories(paths.data_dir);
  platform::write_file_atomic(key, made.key_pem, 0600);
  platform::write_file_atomic(certificate, made.certificate_pem, 0600);
  say("已生成HTTPS证书: " + certificate.string() + " (SHA-256 " + platform::certificate_fingerprint(made.certificate_pem) + ")");
  return made;
}

}  // namespace cs::web
