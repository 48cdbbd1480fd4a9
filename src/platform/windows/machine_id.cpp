#include "platform/machine_id.h"

#include "platform/windows/win_text.h"

#include <windows.h>

namespace cs::platform {

std::string this_machine_id() {
  // The 64-bit view: a 32-bit process would otherwise read a redirected key
  // that has no MachineGuid.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                    &key) != ERROR_SUCCESS) {
    return "";
  }
  wchar_t value[128] = {};
  DWORD type = 0;
  DWORD size = sizeof value - sizeof(wchar_t);  // room for an end the stored text may lack
  const LONG r = RegQueryValueExW(key, L"MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || type != REG_SZ) return "";
  std::wstring text(value, size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return wide_to_utf8(text);
}

}  // namespace cs::platform
