#include "platform/shared_library.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace cs::platform {

SharedLibrary load_shared_library(const std::filesystem::path& file, bool global) {
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
  if (handle == nullptr) {
    const char* err = ::dlerror();
    throw std::runtime_error(err ? err : ("cannot load " + file.string()));
  }
  return SharedLibrary{handle};
}

void* library_symbol(const SharedLibrary& library, const std::string& name) {
  if (library.handle == nullptr) throw std::runtime_error("library is not loaded");
  ::dlerror();
  void* sym = ::dlsym(library.handle, name.c_str());
  if (sym == nullptr) {
    const char* err = ::dlerror();
    throw std::runtime_error(err ? std::string(err) : "missing symbol " + name);
  }
  return sym;
}

void prepend_library_path(const std::filesystem::path& dir) {
  const char* old = std::getenv("LD_LIBRARY_PATH");
  const std::string value = dir.string() + ":" + (old ? old : "");
  if (::setenv("LD_LIBRARY_PATH", value.c_str(), 1) != 0) {
    throw std::system_error(errno, std::generic_category(), "setenv LD_LIBRARY_PATH");
  }
}

}  // namespace cs::platform
