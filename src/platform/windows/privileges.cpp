#include "platform/privileges.h"

namespace cs::platform {

// Windows asks for elevation itself (see host_startup); nothing bars it here.
bool may_gain_privileges() { return true; }

}  // namespace cs::platform
