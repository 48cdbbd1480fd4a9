#pragma once
// Start-up on Linux: single-instance lock, data directory preparation, ownership.
#include "config/paths.h"

#include <string>
#include <utility>
#include <vector>

namespace cs {

// The lock file held for the life of the process.
struct InstanceLock {
  std::string path;  // LOCK_FILE_SYS
  int fd = -1;
};

// The login name: LOGNAME, USER, LNAME, USERNAME, else the real user's account name.
std::string login_name();

// Takes the single-instance lock for user, or ends the process with status 1.
InstanceLock prevent_multiple_instances2(const std::string& user);

// Deletes the lock file, ignoring every error.
void cleanup(const InstanceLock& lock);

// (uid, gid) of the user who started the service, for ownership changes.
std::pair<long, long> get_current_user_ids();

// Runs a program with an explicit argument list (no shell) and returns its exit
// status, or -1 when it could not be started.
int run_program(const std::string& program, const std::vector<std::string>& args);

// Copies the shipped fonts into the data directory once and hands them and the
// picture folder to the invoking user.
void copy_fonts(const Paths& paths);

// Seeds Deriziz3.json from the shipped default when it is missing. The shipped
// default carries no password: an empty one is replaced by the hash of the
// installation's initial password.
void seed_config(const Paths& paths, const std::string& initial_password);

}  // namespace cs
