// Copies kept while their file's time and size stay as they were.
#include "foundation/stamped_copy.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace cs::test {
namespace {

namespace fs = std::filesystem;

// An hour ago: a time no later write can repeat.
void settle(const fs::path& p) { fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1)); }

struct Counted {
  StampedCopy<std::string> copy;
  int made = 0;
  std::string get(const fs::path& p) {
    return *copy.get(p, [&] {
      ++made;
      return std::to_string(made);
    });
  }
};

TEST(StampedCopy, KeptUntilTimeOrSizeChangeOrAWriteOfItsOwner) {
  TempDir dir;
  const fs::path file = dir / "f.json";
  write_text(file, "abc");
  settle(file);
  Counted c;
  EXPECT_EQ(c.get(file), "1");
  EXPECT_EQ(c.get(file), "1") << "unchanged: kept";

  write_text(file, "abcd");  // a new size
  fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
  EXPECT_EQ(c.get(file), "2");
  settle(file);  // a new time
  EXPECT_EQ(c.get(file), "3");
  EXPECT_EQ(c.get(file), "3");

  c.copy.written();  // the owner wrote the file, whatever its time and size now
  EXPECT_EQ(c.get(file), "4");
  EXPECT_EQ(c.get(file), "4");

  fs::remove(file);  // gone, and kept so until it comes back
  EXPECT_EQ(c.get(file), "5");
  EXPECT_EQ(c.get(file), "5");
  write_text(file, "abcd");
  settle(file);
  EXPECT_EQ(c.get(file), "6");
}

// A file written moments ago may be written again within the same tick of the
// file system's clock without a new time or size: such a copy is never kept.
TEST(StampedCopy, FreshlyWrittenFilesAndFoldersAreMadeAgain) {
  TempDir dir;
  const fs::path file = dir / "f.json";
  write_text(file, "abc");
  Counted c;
  EXPECT_EQ(c.get(file), "1");
  write_text(file, "xyz");  // same size, maybe the same time
  EXPECT_EQ(c.get(file), "2");
  settle(file);
  EXPECT_EQ(c.get(file), "3");
  EXPECT_EQ(c.get(file), "3");

  const fs::path folder = dir / "fonts";
  fs::create_directories(folder);
  Counted listing;
  EXPECT_EQ(listing.get(folder), "1");
  write_text(folder / "a.ttf", "");
  EXPECT_EQ(listing.get(folder), "2");
  settle(folder);
  EXPECT_EQ(listing.get(folder), "3");
  EXPECT_EQ(listing.get(folder), "3");
  fs::remove(folder / "a.ttf");  // the folder's time moves
  EXPECT_EQ(listing.get(folder), "4");
}

TEST(StampedCopy, LargeFilesAreNotKept) {
  TempDir dir;
  const fs::path file = dir / "big";
  write_text(file, std::string(11, 'x'));
  settle(file);
  int made = 0;
  StampedCopy<int> copy(10);
  for (int i = 0; i < 2; ++i) copy.get(file, [&] { return ++made; });
  EXPECT_EQ(made, 2);
}

}  // namespace
}  // namespace cs::test
