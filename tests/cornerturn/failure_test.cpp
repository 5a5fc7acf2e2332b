// Failures of ravix_cornerturn under mpirun: every rank ends, the job's exit
// status is not 0, the message names the rank and the file, and no output is
// left under a final name (nor any temporary).
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "cornerturn_harness.h"

namespace cornerturn_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct FailureCase {
  const char* name;
  int ranks;
  int64_t channels, beams, groups, samples;
  // Spoils the data set in the scratch directory; returns the channel files
  // to pass (default: the ones written).
  std::function<void(const fs::path&, std::vector<std::string>&)> spoil;
  std::string message;
};

void PrintTo(const FailureCase& f, std::ostream* os) { *os << f.name; }

void truncate_to(const fs::path& path, uintmax_t size) { fs::resize_file(path, size); }

std::vector<FailureCase> failure_cases() {
  return {
      {"MissingFile", 3, 5, 4, 2, 6,
       [](const fs::path&, std::vector<std::string>& in) { in.back() = "missing"; },
       "ERROR: rank 2: could not open missing for reading: No such file or directory"},
      {"UnequalSampleCounts", 2, 4, 3, 2, 6,
       [](const fs::path& d, std::vector<std::string>& in) { truncate_to(d / in[3], 4096 + 3 * 4 * 5); },
       "ERROR: ch3 holds 5 samples per beam but ch0 holds 6"},
      {"PartialSample", 4, 4, 3, 2, 6,
       [](const fs::path& d, std::vector<std::string>& in) { truncate_to(d / in[1], 4096 + 3 * 4 * 6 - 4); },
       "ERROR: rank 1: ch1 holds 4164 bytes, not a 4096-byte header and whole samples of 3 beams of floats"},
      {"ShorterThanHeader", 2, 3, 3, 3, 6,
       [](const fs::path& d, std::vector<std::string>& in) { truncate_to(d / in[0], 100); },
       "ERROR: rank 0: ch0 holds 100 bytes"},
      {"DirectoryAsChannelFile", 3, 3, 3, 1, 6,
       [](const fs::path& d, std::vector<std::string>& in) {
         fs::remove(d / in[1]);
         fs::create_directory(d / in[1]);
       },
       "ERROR: rank 1: ch1 is not a regular file"},
      // Only the rank of group 2 finds out, after writing all its data; the
      // others must not put their finished files in place either.
      {"OneRankCannotPlaceItsOutput", 3, 2, 10, 3, 100,
       [](const fs::path& d, std::vector<std::string>&) {
         fs::create_directory(d / "out.2");
         std::ofstream(d / "out.2" / "kept");
       },
       "ERROR: rank 2: out.2 is a directory, so it cannot become an output file"},
      {"MoreGroupsThanBeams", 2, 2, 3, 4, 6, [](const fs::path&, std::vector<std::string>&) {},
       "ERROR: more groups than beams"},
  };
}

class CornerturnFailureTest : public ScratchDir, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CornerturnFailureTest, EveryRankStopsAndNoOutputRemains) {
  const FailureCase& f = GetParam();
  std::vector<std::string> inputs = write_channel_files(dir_, f.channels, f.beams, f.samples);
  f.spoil(dir_, inputs);
  const std::vector<std::string> before = directory_entries(dir_.string());
  std::vector<std::string> args{"-b", std::to_string(f.beams), "-g", std::to_string(f.groups), "-c", "7", "out"};
  args.insert(args.end(), inputs.begin(), inputs.end());

  const LimitedRun run = run_cornerturn(f.ranks, args, dir_);
  EXPECT_NE(run.status, 0);
  EXPECT_THAT(run.err, HasSubstr(f.message));
  EXPECT_EQ(directory_entries(dir_.string()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, CornerturnFailureTest, ::testing::ValuesIn(failure_cases()),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Whether process `pid` holds an unnamed file (an output still being
// written) open in `dir`.
bool holds_unnamed_file(pid_t pid, const fs::path& dir) {
  std::error_code gone;  // the process may end meanwhile
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", gone), end; !gone && it != end;
       it.increment(gone)) {
    const std::string target = fs::read_symlink(it->path(), gone).string();
    if (!gone && target.starts_with(dir.string() + "/") && target.ends_with(" (deleted)")) return true;
  }
  return false;
}

// A job of 3 ranks over 3 channels of 4 beams x 60000 samples in 2 groups
// (ranks 1 and 2 write one each; rank 0 owns none), long enough (about a
// second) to be caught while it runs. No process of the job may outlive the
// test.
class CornerturnJobTest : public ScratchDir {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(adopt_orphans()); }
  void TearDown() override {
    for (const pid_t pid : processes_left_behind(std::chrono::seconds(5))) {
      ADD_FAILURE() << "still running after the job: " << pid << " " << command_line_of(pid);
      kill(pid, SIGKILL);
    }
    ScratchDir::TearDown();
  }
  void SetUp() override {
    ScratchDir::SetUp();
    const std::vector<std::string> inputs = write_channel_files(dir_, 3, 4, 60000);
    before_ = directory_entries(dir_.string());
    program_ = {RAVIX_CORNERTURN, "-b", "4", "-g", "2", "-c", "1", (dir_ / "out").string()};
    for (const std::string& name : inputs) program_.push_back((dir_ / name).string());
  }

  // Polls until the job exchanges (both group owners write their outputs) and
  // returns the rank `rank`'s process then, or -1 if the job ended first or
  // took 20 s.
  pid_t rank_while_exchanging(StartedRun& mpirun, int rank) {
    std::array<pid_t, 3> pids{-1, -1, -1};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && !mpirun.ended()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      for (int r = 0; r < 3; ++r)
        if (pids[r] < 0) pids[r] = pid_of_rank(mpirun.pid(), r, RAVIX_CORNERTURN);
      if (pids[rank] > 0 && pids[1] > 0 && pids[2] > 0 && holds_unnamed_file(pids[1], dir_) &&
          holds_unnamed_file(pids[2], dir_) && !mpirun.ended())
        return pids[rank];
    }
    return -1;
  }

  std::vector<std::string> before_;
  std::vector<std::string> program_;
};

// A rank killed while the others are exchanging: the job ends with an error
// and leaves nothing, whether or not the rank writes a group, since outputs
// have no name until they are complete (and mpirun follows its SIGTERM to
// the others with SIGKILL within milliseconds).
class CornerturnKillTest : public CornerturnJobTest, public ::testing::WithParamInterface<int> {};

TEST_P(CornerturnKillTest, KilledRankEndsTheJobAndLeavesNothing) {
  // Polling can miss the exchange on a busy machine: a run that completes
  // before it is caught is undone and started again, up to three times.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    StartedRun mpirun(mpiexec(), mpirun_arguments(3, program_), "");
    const pid_t victim = rank_while_exchanging(mpirun, GetParam());
    if (victim > 0) {
      kill(victim, SIGKILL);
      const LimitedRun run = mpirun.wait();
      EXPECT_NE(run.status, 0);
      EXPECT_EQ(directory_entries(dir_.string()), before_) << run.err;
      return;
    }
    const LimitedRun run = mpirun.wait();
    ASSERT_EQ(run.status, 0) << "the run failed before a rank could be killed:\n" << run.err;
    for (const std::string& name : directory_entries(dir_.string()))
      if (std::find(before_.begin(), before_.end(), name) == before_.end()) fs::remove(dir_ / name);
  }
  FAIL() << "the run ended three times before a rank could be killed";
}

INSTANTIATE_TEST_SUITE_P(Ranks, CornerturnKillTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("RankWithoutGroup") : "RankWritingAGroup";
                         });

// The signals blocked by a thread, from the SigBlk line of its status; bit
// n - 1 stands for signal n.
uint64_t blocked_signals(const std::string& status) {
  const size_t at = status.find("SigBlk:");
  return at == std::string::npos ? 0 : std::stoull(status.substr(at + 7), nullptr, 16);
}

// MPI starts threads of its own in every rank. They keep the signals that
// remove temporaries blocked, so mpirun's SIGTERM reaches the rank's main
// thread, never another one that could run the removal while the main
// thread has yet to register a temporary it has just made (which would
// then stay behind).
TEST_F(CornerturnJobTest, MpiThreadsOfARankLeaveTheSignalsThatRemoveTemporariesToTheMainThread) {
  StartedRun mpirun(mpiexec(), mpirun_arguments(3, program_), "");
  pid_t rank = -1;
  std::map<std::string, uint64_t> helpers;  // thread id: its blocked signals
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Read while the rank runs, once it has opened its outputs (MPI's threads
  // are started by then).
  while (std::chrono::steady_clock::now() < deadline && helpers.empty() && !mpirun.ended()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (rank < 0) rank = pid_of_rank(mpirun.pid(), 1, RAVIX_CORNERTURN);
    if (rank < 0 || !holds_unnamed_file(rank, dir_)) continue;
    std::error_code gone;  // the rank may end meanwhile
    for (fs::directory_iterator it("/proc/" + std::to_string(rank) + "/task", gone), end; !gone && it != end;
         it.increment(gone)) {
      const std::string thread = it->path().filename().string();
      const std::string status = read_whole_file(it->path() / "status");
      if (thread != std::to_string(rank) && !status.empty()) helpers[thread] = blocked_signals(status);
    }
  }
  mpirun.send(SIGTERM);  // the job ends; what it leaves is the other test's
  mpirun.wait();
  ASSERT_FALSE(helpers.empty()) << "no thread of rank 1 but its main one was seen";
  uint64_t cleanup = 0;
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) cleanup |= uint64_t{1} << (s - 1);
  for (const auto& [thread, blocked] : helpers)
    EXPECT_EQ(blocked & cleanup, cleanup) << "thread " << thread << " blocks " << std::hex << blocked;
}

}  // namespace
}  // namespace cornerturn_test
