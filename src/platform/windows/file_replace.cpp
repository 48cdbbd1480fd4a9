// Whole-file replacement on Windows: a temporary file beside the target,
// flushed, then moved over it with MoveFileExW (MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH).
#include "platform/file_replace.h"

#include <windows.h>

#include <random>
#include <system_error>

namespace cs::platform {

namespace fs = std::filesystem;

void write_file_atomic(const fs::path& path, const std::string& text, unsigned) {
  const fs::path temp = path.parent_path() / (L"." + path.filename().wstring() + L"." +
                                              std::to_wstring(std::random_device{}()) + L".tmp");
  HANDLE file = CreateFileW(temp.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "cannot create " + temp.string());
  }
  DWORD written = 0;
  const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size() && FlushFileBuffers(file);
  const DWORD err = GetLastError();
  CloseHandle(file);
  if (!ok || !MoveFileExW(temp.wstring().c_str(), path.wstring().c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD move_err = ok ? GetLastError() : err;
    DeleteFileW(temp.wstring().c_str());
    throw std::system_error(static_cast<int>(move_err), std::system_category(), "cannot replace " + path.string());
  }
}

bool copy_to_new_file(const fs::path& from, const fs::path& to) {
  if (CopyFileW(from.wstring().c_str(), to.wstring().c_str(), TRUE)) return true;
  const DWORD err = GetLastError();
  if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return false;
  DeleteFileW(to.wstring().c_str());
  throw std::system_error(static_cast<int>(err), std::system_category(), "cannot copy to " + to.string());
}

bool is_replace_temporary(const std::string& target_name, const std::string& name) {
  // "." + target + "." + decimal digits + ".tmp"
  const std::string prefix = "." + target_name + ".";
  const std::string suffix = ".tmp";
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  for (std::size_t i = prefix.size(); i < name.size() - suffix.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

double file_mtime(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.wstring().c_str(), GetFileExInfoStandard, &data)) return 0;
  // 100-ns ticks since 1601-01-01 to seconds since 1970-01-01.
  const unsigned long long ticks =
      (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  return static_cast<double>(ticks) / 1e7 - 11644473600.0;
}

}  // namespace cs::platform
