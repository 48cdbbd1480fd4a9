#pragma once
// What the entry does differently per platform: the host's start-up steps
// before the shared configuration seeding (Linux: picture folder, lock file,
// fonts copy with ownership, stop-signal thread; Windows: mutex, elevation, log
// file, tray and power-event threads), the shipped default configuration's
// name, handing files back to the invoking user, and the end of the process.
#include "platform/instance_guard.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace cs::platform {

// The flags the host's own threads write (stop request, host going to sleep).
struct HostFlags {
  std::atomic<bool>& is_running;
  std::atomic<bool>& power;
};

// The folders start-up prepares.
struct HostDirs {
  std::filesystem::path data;       // data_dir
  std::filesystem::path resources;  // resource_dir
  std::filesystem::path pictures;   // picture_dir
};

// What start-up leaves for the end of the process.
struct HostSession {
  InstanceGuard guard;
};

// The program file, for finding the installed resource tree.
std::filesystem::path executable_path();

// The data and resource directories when CONFIG_PATH does not name the data
// directory. Linux: the working directory at start, and the installed resource
// tree when the program runs from its installed place. Windows: the program's
// own folder for both (the installed folder is also the data folder).
struct DefaultDirs {
  std::filesystem::path data;
  std::filesystem::path resources;
};
DefaultDirs default_directories(const std::filesystem::path& cwd);

// Start-up steps up to the configuration seeding, in order. Ends the process
// with status 1 when another instance runs.
HostSession start_host(const HostDirs& dirs, HostFlags flags);

// The shipped default configuration in the resource directory:
// "Deriziz3_linux.json" or "Deriziz3_win.json".
const char* default_config_file_name();

// Gives files and folders (recursively) to the user who started the service
// (chown on Linux; nothing on Windows). True when it worked or there is
// nothing to do.
bool give_to_invoking_user(const std::vector<std::filesystem::path>& paths);

// Names a background thread for the process listing and lets it run on its
// own; the process does not wait for it at exit.
void start_detached(const char* name, std::thread thread);

// Releases what start-up took (the instance guard).
void finish_host(const HostSession& session);

}  // namespace cs::platform
