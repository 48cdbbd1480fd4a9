#include "platform/child_process.h"

#include "support/temp_dir.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace cs::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kChild = std::string(build_paths::source_dir) + "/tests/platform/fixtures/child.sh";

TEST(RunProgram, EndsOutputAndLimits) {
  struct Case {
    const char* mode;
    RunLimits limits;
    ChildStream err;
    ProgramEnd end;
    int status;
    std::string out;  // expected prefix of standard output
    std::size_t out_size;  // 0: not checked
    bool truncated;
  };
  const RunLimits quick{300ms, 1 << 20};
  const Case cases[] = {
      {"print", {}, ChildStream::IntoStdout, ProgramEnd::Exited, 0, "out line\nerr line\n", 0, false},
      {"print", {}, ChildStream::Null, ProgramEnd::Exited, 0, "out line\n", 9, false},
      {"fail", {}, ChildStream::Null, ProgramEnd::Exited, 1, "partial listing\n", 16, false},
      {"sleep", quick, ChildStream::Null, ProgramEnd::TimedOut, -1, "started\n", 0, false},
      {"holdpipe", quick, ChildStream::Null, ProgramEnd::TimedOut, -1, "", 0, false},
      {"flood", RunLimits{5s, 1000}, ChildStream::Null, ProgramEnd::Exited, 3, "xxxx", 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const auto start = Clock::now();
    ProgramResult r = run_program({kChild, c.mode}, c.limits, ChildStream::Pipe, c.err);
    const auto took = Clock::now() - start;
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
    if (c.out_size != 0) {
      EXPECT_EQ(r.out.size(), c.out_size);
    }
    EXPECT_EQ(r.truncated, c.truncated);
    EXPECT_EQ(r.exited_ok(), c.end == ProgramEnd::Exited && c.status == 0);
    if (c.end == ProgramEnd::TimedOut) {
      EXPECT_LT(took, c.limits.time_limit + 5s) << "the limit bounds the wait";
      EXPECT_NE(r.failure.find("took longer than 300 ms"), std::string::npos) << r.failure;
    }
  }
}

// Whether the process has ended: it is gone, or a zombie not yet reaped.
bool process_ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'Z';
}

TEST(RunProgram, TimeLimitKillsTheWholeGroup) {
  test::TempDir dir;
  const std::filesystem::path mark = dir.path() / "late";
  const std::filesystem::path pid_file = dir.path() / "grandchild.pid";
  ProgramResult r = run_program({kChild, "grandchild", mark.string(), pid_file.string()}, RunLimits{200ms, 1 << 20});
  EXPECT_EQ(r.end, ProgramEnd::TimedOut);
  ASSERT_TRUE(std::filesystem::exists(pid_file)) << "the child was stopped before it started the grandchild";
  const pid_t grandchild = std::stoi(test::read_text(pid_file));
  // Killed with its group, the grandchild ends at once; left alive it would end
  // a second after it started, having left the mark.
  const auto give_up = Clock::now() + 10s;
  while (!process_ended(grandchild) && Clock::now() < give_up) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(process_ended(grandchild));
  EXPECT_FALSE(std::filesystem::exists(mark)) << "the grandchild outlived the time limit";
}

TEST(RunProgram, MissingProgramIsNotStarted) {
  ProgramResult r = run_program({"/nonexistent/tool", "-h"});
  EXPECT_EQ(r.end, ProgramEnd::NotStarted);
  EXPECT_EQ(r.status, -1);
  EXPECT_FALSE(r.failure.empty());
}

TEST(RunningChild, ReadsLinesAndStopsFromAnotherThread) {
  std::unique_ptr<RunningChild> child = RunningChild::start({kChild, "sleep"});
  EXPECT_EQ(child->read_line(), std::optional<std::string>("started"));
  std::thread stopper([&] { child->stop(2s); });
  const auto start = Clock::now();
  EXPECT_EQ(child->read_line(), std::nullopt) << "the stop ends the stream";
  stopper.join();
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST(RunningChild, TalksOverItsInputWithTimeLimits) {
  std::unique_ptr<RunningChild> child = RunningChild::start({kChild, "echo"}, {.input = true, .err = ChildStream::Null});
  for (const char* request : {"tree", "storage on"}) {
    ASSERT_TRUE(child->write_line(request));
    const TimedLine got = child->read_line_for(5s);
    EXPECT_EQ(got.got, LineWait::Line);
    EXPECT_EQ(got.text, std::string("got ") + request);
  }
  ASSERT_TRUE(child->write_line("hang"));
  const auto start = Clock::now();
  EXPECT_EQ(child->read_line_for(300ms).got, LineWait::TimedOut);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 2s);
  child->stop(0ms);
  EXPECT_EQ(child->read_line_for(2s).got, LineWait::Ended) << "a stopped child's stream ends";
  EXPECT_FALSE(child->write_line("tree")) << "a stopped child takes no requests";
}

TEST(RunningChild, WritingToAChildThatClosedItsInputFailsQuietly) {
  // Without care the write raises SIGPIPE, which ends the test program.
  std::unique_ptr<RunningChild> child = RunningChild::start({kChild, "closein"}, {.input = true});
  EXPECT_EQ(child->read_line_for(5s).text, "closed");
  bool refused = false;
  for (int i = 0; i < 3 && !refused; ++i) refused = !child->write_line("tree");
  EXPECT_TRUE(refused);
}

TEST(RunningChild, TimedReadsSeeTheLastUnendedLineAndTheEnd) {
  std::unique_ptr<RunningChild> child = RunningChild::start({kChild, "unended"});
  const TimedLine first = child->read_line_for(5s);
  const TimedLine second = child->read_line_for(5s);
  const TimedLine third = child->read_line_for(5s);
  EXPECT_EQ(first.text, "a") << "the carriage return goes with the line end";
  EXPECT_EQ(second.got, LineWait::Line);
  EXPECT_EQ(second.text, "b");
  EXPECT_EQ(third.got, LineWait::Ended);
}

}  // namespace
}  // namespace cs::platform
