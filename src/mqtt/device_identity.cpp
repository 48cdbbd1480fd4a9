#include "mqtt/device_identity.h"

#include "foundation/program_version.h"
#include "foundation/utf8_clean.h"
#include "platform/machine_id.h"
#include "platform/sockets.h"

#include <sodium.h>

namespace cs::mqtt {

namespace {

// "casescreen_" and 16 hex digits of a keyed hash: the source cannot be read back.
std::string device_identifier(const std::string& source) {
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
  std::string host = platform::this_host_name();
  if (host.empty()) host = "casescreen";
  const std::string id = platform::this_machine_id();
  facts.identifier = device_identifier(id.empty() ? host : id);
  facts.name = drop_invalid_utf8(host);
  facts.version = program_version();
  return facts;
}

}  // namespace cs::mqtt
