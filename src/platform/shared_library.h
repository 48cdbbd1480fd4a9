#pragma once
// A shared library loaded at run time (dlopen / LoadLibrary) and its symbols.
#include <filesystem>
#include <string>

namespace cs::platform {

// A loaded library stays loaded until the process ends (the power library keeps
// its own state in it), so the handle is a plain value.
struct SharedLibrary {
  void* handle = nullptr;
};

// Loads the library; throws std::runtime_error with the loader's text.
// global: its symbols serve libraries loaded later (a companion library).
SharedLibrary load_shared_library(const std::filesystem::path& file, bool global = false);

// Address of a symbol; throws std::runtime_error when the library has none.
void* library_symbol(const SharedLibrary& library, const std::string& name);

// Puts dir in front of the platform's library search path for this process
// (LD_LIBRARY_PATH on Linux, the DLL directory on Windows). Throws on failure.
void prepend_library_path(const std::filesystem::path& dir);

}  // namespace cs::platform
