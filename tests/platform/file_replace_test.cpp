#include "platform/file_replace.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace cs::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> temporaries_of(const fs::path& file) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(file.parent_path())) {
    if (is_replace_temporary(file.filename().string(), e.path().filename().string())) {
      found.push_back(e.path().filename().string());
    }
  }
  return found;
}

// Root replacing a file of the service's user (the password helper run through
// sudo) leaves it to that user; a file of root's own stays root's.
TEST(FileReplace, AFileReplacedByRootKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files for others";
  test::TempDir dir;
  const fs::path theirs = dir / "Deriziz3.json";
  const fs::path own = dir / "custom_panels.json";
  test::write_text(theirs, "old");
  test::write_text(own, "old");
  ASSERT_EQ(::chown(theirs.c_str(), 4321, 4322), 0);

  write_file_atomic(theirs, "new", 0600);
  write_file_atomic(own, "new", 0644);
  struct stat st {};
  ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(test::read_text(theirs), "new");
  ASSERT_EQ(::stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

TEST(FileReplace, TemporaryNames) {
  struct Case {
    const char* name;
    bool temporary;
  };
  for (const Case& c : {Case{".custom_panels.json.a1B2c3", true}, Case{".custom_panels.json.XXXXXX", true},
                        Case{".custom_panels.json.a1B2c", false}, Case{".custom_panels.json.a1B2c3d", false},
                        Case{".custom_panels.json.a1-2c3", false}, Case{"custom_panels.json.a1B2c3", false},
                        Case{".Deriziz3.json.a1B2c3", false}, Case{".custom_panels.json", false},
                        Case{"custom_panels.json", false}}) {
    EXPECT_EQ(is_replace_temporary("custom_panels.json", c.name), c.temporary) << c.name;
  }
}

// A writer killed in the middle of replacing a file leaves its temporary; the
// clean-up removes exactly those and the file itself stays whole.
TEST(FileReplace, TemporariesOfAKilledWriterAreRemovedAndNothingElse) {
  test::TempDir dir;
  const fs::path file = dir / "custom_panels.json";
  const std::string old_text(1000, 'o');
  write_file_atomic(file, old_text, 0644);
  const std::string big(32u << 20, 'n');
  for (const char* keep : {"custom_panels.json.bak", ".custom_panels.json.old", ".other.json.a1B2c3", "notes.txt"}) {
    test::write_text(dir / keep, "keep");
  }

  int temporaries_left = 0;
  for (int round = 0; round < 3; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) write_file_atomic(file, big, 0644);
    }
    // Killed as soon as a temporary exists, so it dies mid-write.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (temporaries_of(file).size() <= static_cast<std::size_t>(temporaries_left) &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(1ms);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    temporaries_left = static_cast<int>(temporaries_of(file).size());
  }
  ASSERT_GE(temporaries_left, 1) << "no writer was caught mid-write";

  const auto size = fs::file_size(file);
  EXPECT_TRUE(size == old_text.size() || size == big.size()) << size;
  EXPECT_EQ(remove_stale_temporaries(file), temporaries_left);
  EXPECT_TRUE(temporaries_of(file).empty());
  EXPECT_EQ(fs::file_size(file), size);
  for (const char* keep : {"custom_panels.json.bak", ".custom_panels.json.old", ".other.json.a1B2c3", "notes.txt"}) {
    EXPECT_TRUE(fs::exists(dir / keep)) << keep;
  }
  EXPECT_EQ(remove_stale_temporaries(dir / "missing-dir" / "x.json"), 0);
}

}  // namespace
}  // namespace cs::platform
