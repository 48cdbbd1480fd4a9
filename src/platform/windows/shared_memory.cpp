// A named file mapping, opened for reading and copied out.
#include "platform/shared_memory.h"

#include "platform/windows/win_text.h"

#include <windows.h>

#include <algorithm>

namespace cs::platform {

SharedMemoryBytes read_shared_memory(std::string_view name, std::size_t max_bytes) {
  SharedMemoryBytes out;
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, utf8_to_wide(name).c_str());
  if (mapping == nullptr) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) {
      out.state = SharedMemoryState::Failed;
      out.error = win_error_text(code);
    }
    return out;
  }
  // The whole block is mapped and its size asked: a block smaller than
  // max_bytes cannot be mapped at that size.
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) {
    const DWORD code = GetLastError();
    CloseHandle(mapping);
    out.state = SharedMemoryState::Failed;
    out.error = win_error_text(code);
    return out;
  }
  MEMORY_BASIC_INFORMATION info{};
  const std::size_t size = VirtualQuery(view, &info, sizeof info) == sizeof info ? info.RegionSize : 0;
  out.bytes.assign(static_cast<const char*>(view), std::min(size, max_bytes));
  out.state = SharedMemoryState::Read;
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  return out;
}

}  // namespace cs::platform
