#include "platform/kernel_files.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace cs::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Files the kernel makes are kept open and still read afresh; ordinary files
// are opened at each read, so one replaced by a new file is seen.
TEST(KernelFiles, KeptFilesAreReadAfreshAndOrdinaryFilesAreNotKept) {
  KernelFiles files;
  const std::string first = files.text("/proc/uptime");
  EXPECT_EQ(files.kept_count(), 1u);
  std::this_thread::sleep_for(30ms);
  const std::string second = files.text("/proc/uptime");
  EXPECT_NE(second, first);  // the clock moved on: not the first answer again
  EXPECT_EQ(second.size() > 10 ? second.back() : ' ', '\n') << second;
  EXPECT_EQ(files.kept_count(), 1u);

  // A longer file whole, each time (several reads of a buffer's size).
  const std::string maps = files.text("/proc/self/maps");
  EXPECT_NE(maps.find("[stack]"), std::string::npos);
  EXPECT_NE(files.text("/proc/self/maps").find("[stack]"), std::string::npos);

  test::TempDir dir;
  KernelFiles tree(dir.path());
  EXPECT_EQ(tree.root(), dir.path());
  test::write_text(dir / "value", "42 \n");
  EXPECT_EQ(tree.value(dir / "value"), "42");
  test::write_text(dir / "next", "43\n");
  fs::rename(dir / "next", dir / "value");
  EXPECT_EQ(tree.value(dir / "value"), "43");
  EXPECT_EQ(tree.kept_count(), 0u);

  EXPECT_FALSE(tree.value(dir / "missing"));
  EXPECT_FALSE(tree.read(dir / "missing"));
  EXPECT_THROW(tree.text(dir / "missing"), std::runtime_error);
}

// A kept file whose owner went away (a process, like a device) fails and is let
// go, rather than kept open for good.
TEST(KernelFiles, AFileThatWentAwayIsLetGo) {
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  const fs::path stat = "/proc/" + std::to_string(child) + "/stat";
  KernelFiles files;
  ASSERT_TRUE(files.read(stat)) << files.read(stat).error();
  EXPECT_EQ(files.kept_count(), 1u);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  const Outcome<std::string> gone = files.read(stat);
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().find(stat.string()), std::string::npos);
  EXPECT_EQ(files.kept_count(), 0u);
}

}  // namespace
}  // namespace cs::platform
