// The test runner starts programs as a user's shell would, whatever state
// the test process is in, and applies what each run asks for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "support/limited_run.h"

namespace {

struct ShellCase {
  const char *name;
  const char *script;  // run by /bin/sh -c
  std::function<void(RunOptions &)> setup;
  int status;  // expected exit status, or -1 for a signal
  int signal;
  std::string out;
  std::string err;
};

void PrintTo(const ShellCase &c, std::ostream *os) { *os << c.name; }

// Each case runs in a scratch directory of its own unless it asks otherwise.
class LimitedRunShellTest : public ::testing::TestWithParam<ShellCase> {
 protected:
  void SetUp() override {
    dir_ = (std::filesystem::temp_directory_path() / "ravix_limited_run_XXXXXX").string();
    ASSERT_NE(mkdtemp(dir_.data()), nullptr);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_P(LimitedRunShellTest, RunsAsAsked) {
  const ShellCase &c = GetParam();
  RunOptions options;
  options.directory = dir_;
  if (c.setup) c.setup(options);
  const LimitedRun r = run_limited("/bin/sh", {"-c", c.script}, options);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.signal, c.signal);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
}

const ShellCase kShellCases[] = {
    {"OutputAndErrorApart", "echo out; echo err >&2; exit 3", nullptr, 3, 0, "out\n", "err\n"},
    {"InputIsEmpty", "cat; echo end", nullptr, 0, 0, "end\n", ""},
    {"InTheGivenDirectory", "pwd", [](RunOptions &o) { o.directory = "/usr"; }, 0, 0, "/usr\n", ""},
    {"DefaultUmask", "umask", nullptr, 0, 0, "0022\n", ""},
    {"GivenUmask", "umask", [](RunOptions &o) { o.umask = 077; }, 0, 0, "0077\n", ""},
    // The limit applies to the captured output too, so the writes are small.
    {"WriteBeyondTheFileSizeLimitFails", "printf 0123456789abcdef > big 2>/dev/null || echo no",
     [](RunOptions &o) { o.limits.file_size = 8; }, 0, 0, "no\n", ""},
    {"WriteBeyondTheFileSizeLimitKillsWhenTheSignalIsNotIgnored", "printf 0123456789abcdef > big",
     [](RunOptions &o) {
       o.limits.file_size = 8;
       o.limits.ignore_file_size_signal = false;
     },
     -1, SIGXFSZ, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, LimitedRunShellTest, ::testing::ValuesIn(kShellCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LimitedRun, ProgramGetsTheLeakOptionsOfTheProjectInPlaceOfTheCallers) {
  setenv("LSAN_OPTIONS", "the caller's", 1);
  const LimitedRun r = run_limited("/bin/sh", {"-c", "echo \"$LSAN_OPTIONS\""});
  setenv("LSAN_OPTIONS", RAVIX_LSAN_OPTIONS, 1);
  EXPECT_EQ(r.out, std::string(RAVIX_LSAN_OPTIONS) + "\n");
}

TEST(LimitedRun, ProgramThatCannotBeStartedExitsWith127) {
  const LimitedRun r = run_limited("/nonexistent/program", {});
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.out + r.err, "");
}

// A shell that starts the tests in the background ignores SIGINT and a test
// may block signals; the program must still be ended by them.
TEST(LimitedRun, SignalsHaveTheirDefaultActionsWhateverTheTestInherited) {
  const auto previous = std::signal(SIGINT, SIG_IGN);
  sigset_t terminate, old;
  sigemptyset(&terminate);
  sigaddset(&terminate, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &terminate, &old);

  const LimitedRun interrupted = run_limited("/bin/sh", {"-c", "kill -INT $$; sleep 5"});
  const LimitedRun terminated = run_limited("/bin/sh", {"-c", "kill -TERM $$; sleep 5"});

  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  std::signal(SIGINT, previous);
  EXPECT_EQ(interrupted.signal, SIGINT);
  EXPECT_EQ(terminated.signal, SIGTERM);
}

TEST(LimitedRun, SignalSentWhileItRunsEndsIt) {
  StartedRun run("/bin/sh", {"-c", "echo started >&2; exec sleep 30"}, RunOptions{});
  while (run.err_so_far().empty()) usleep(10000);
  EXPECT_FALSE(run.ended());
  EXPECT_TRUE(run.send(SIGTERM));
  const LimitedRun r = run.wait();
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_TRUE(run.ended());
  EXPECT_FALSE(run.send(SIGTERM));
}

TEST(LimitedRun, ProgramStillRunningAtTheTimeLimitIsKilled) {
  StartedRun run("/bin/sh", {"-c", "exec sleep 30"}, RunOptions{});
  const auto start = std::chrono::steady_clock::now();
  const LimitedRun r = run.wait(std::chrono::milliseconds(200));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.signal, SIGKILL);
}

TEST(LimitedRun, RunsAsAnotherUserWithThatUsersOnlyGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  RunOptions options;
  options.user = 65534;
  const LimitedRun r = run_limited("/bin/sh", {"-c", "id -u; id -g; id -G"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "65534\n65534\n65534\n");
}

}  // namespace
