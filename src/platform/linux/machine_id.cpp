#include "platform/machine_id.h"

#include <fstream>

namespace cs::platform {

std::string this_machine_id() {
  for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(file);
    std::string id;
    if (in >> id && !id.empty()) return id;
  }
  return "";
}

}  // namespace cs::platform
