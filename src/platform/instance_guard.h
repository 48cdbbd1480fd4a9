#pragma once
// One running service per user (Linux: a record lock on a lock file; Windows:
// a named mutex). The guard is held for the life of the process.
#include <cstdint>
#include <string>

namespace cs::platform {

struct InstanceGuard {
  std::string path;           // the lock file (LOCK_FILE_SYS); empty where there is none
  std::intptr_t handle = -1;  // the platform's open handle, kept open while the process runs
};

// The login name: LOGNAME, USER, LNAME, USERNAME, else the real user's account name.
std::string login_name();

// Takes the single-instance guard for user, or prints why not and ends the
// process with status 1.
InstanceGuard prevent_multiple_instances2(const std::string& user);

// Releases the guard and deletes the lock file, ignoring every error.
void cleanup(const InstanceGuard& guard);

}  // namespace cs::platform
