#include "platform/privileges.h"

#include <sys/prctl.h>

namespace cs::platform {

bool may_gain_privileges() { return ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) != 1; }

}  // namespace cs::platform
