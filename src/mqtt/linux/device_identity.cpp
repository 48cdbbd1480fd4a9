#include "mqtt/linux/device_identity.h"

#include "foundation/program_version.h"
#include "foundation/utf8_clean.h"

#include <sodium.h>
#include <unistd.h>

#include <fstream>

namespace cs::mqtt {

namespace {

std::string machine_id() {
  for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(file);
    std::string id;
    if (in >> id && !id.empty()) return id;
  }
  return "";
}

std::string host_name() {
  char name[256] = {0};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "casescreen";
  return name;
}

std::string hashed_identifier(const std::string& source) {
  unsigned char hash[8];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(source.data()), source.size(),
                     reinterpret_cast<const unsigned char*>("casescreen"), 10);
  static const char* digits = "0123456789abcdef";
  std::string out = "casescreen_";
  for (unsigned char b : hash) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace

DeviceFacts this_device() {
  DeviceFacts facts;
  const std::string host = host_name();
  const std::string id = machine_id();
  facts.identifier = hashed_identifier(id.empty() ? host : id);
  facts.name = drop_invalid_utf8(host);
  facts.version = program_version();
  return facts;
}

}  // namespace cs::mqtt
