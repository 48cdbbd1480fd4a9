#include "support/zip_files.h"

#include <gtest/gtest.h>
#include <zip.h>

namespace cs::test {

std::string make_zip(const Entries& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(memory);
  zip_t* z = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
  for (const auto& [name, data] : entries) {
    zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
    zip_int64_t i = name.back() == '/' ? zip_dir_add(z, name.c_str(), 0) : zip_file_add(z, name.c_str(), s, 0);
    if (name.back() == '/') zip_source_free(s);
    EXPECT_GE(i, 0) << name << ": " << zip_strerror(z);
  }
  EXPECT_EQ(zip_close(z), 0);
  zip_stat_t st;
  zip_source_stat(memory, &st);
  zip_source_open(memory);
  std::string bytes(st.size, '\0');
  zip_source_read(memory, bytes.data(), st.size);
  zip_source_close(memory);
  zip_source_free(memory);
  return bytes;
}

}  // namespace cs::test
