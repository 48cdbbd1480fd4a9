#pragma once
// Publishes AIDA64's sensor block the way AIDA64 does: the XML elements in a
// named mapping of 10,240 bytes, NUL-padded. The block lives while the handle
// is open.
#include <windows.h>

#include <cstring>
#include <string>

inline HANDLE publish_aida64_block(const std::string& xml) {
  constexpr DWORD kSize = 10240;
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, L"AIDA64_SensorValues");
  if (mapping == nullptr) return nullptr;
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kSize);
  if (view == nullptr) return mapping;
  std::memset(view, 0, kSize);
  std::memcpy(view, xml.data(), xml.size() < kSize ? xml.size() : kSize);
  UnmapViewOfFile(view);
  return mapping;
}
