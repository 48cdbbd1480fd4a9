#include "platform/shared_library.h"

#include <windows.h>

#include <stdexcept>

namespace cs::platform {

SharedLibrary load_shared_library(const std::filesystem::path& file, bool) {
  HMODULE module = LoadLibraryW(file.wstring().c_str());
  if (module == nullptr) {
    throw std::runtime_error("cannot load " + file.string() + " (error " + std::to_string(GetLastError()) + ")");
  }
  return SharedLibrary{reinterpret_cast<void*>(module)};
}

void* library_symbol(const SharedLibrary& library, const std::string& name) {
  if (library.handle == nullptr) throw std::runtime_error("library is not loaded");
  FARPROC proc = GetProcAddress(static_cast<HMODULE>(library.handle), name.c_str());
  if (proc == nullptr) throw std::runtime_error("missing symbol " + name);
  return reinterpret_cast<void*>(proc);
}

void prepend_library_path(const std::filesystem::path& dir) {
  if (!SetDllDirectoryW(dir.wstring().c_str())) {
    throw std::runtime_error("cannot add " + dir.string() + " to the library path");
  }
}

}  // namespace cs::platform
