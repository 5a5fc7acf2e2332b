// Failures of one rank of ravix_pipeline under mpirun: a rank killed, a rank
// stopped, a rank that meets an error, a rank whose live capture receives
// nothing. Every time the whole job ends with an error that names the rank,
// no product is left under a final name and no rank outlives the job.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <set>

#include "channel_split.h"
#include "ranks_harness.h"

namespace ranks_test {
namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using Clock = std::chrono::steady_clock;

// Long enough (a few seconds) that a rank can be caught in the middle of it.
const std::vector<std::string> kObservation = {"-q", "-a", "8", "-c", "7", "-n", "8192", "-b", "4"};
// Both longer in builds that run slower (sanitizers): a healthy rank must
// reach every meeting within the rank timeout, and the ranks of a failed job
// check for leaks as they exit.
constexpr int kRankTimeout = 5 * RAVIX_TEST_TIME_SCALE;
// What ending a failed job may take beyond the rank timeout (ranks and
// mpirun exiting).
constexpr int kEndingSlack = 10 * RAVIX_TEST_TIME_SCALE;

// When the rank is made to fail: once it has made its hidden directory of
// intermediate outputs (early), or once it has written a file into it (the
// outputs are being written, to be given their final names later).
enum class Moment { kStarted, kWriting };

struct Victim {
  int ranks;
  int rank;  // the rank that fails
  Moment moment;
};

const char *moment_name(Moment m) { return m == Moment::kStarted ? "Started" : "Writing"; }

void PrintTo(const Victim &v, std::ostream *os) {
  *os << "rank " << v.rank << " of " << v.ranks << ", " << moment_name(v.moment);
}

std::string victim_name(const ::testing::TestParamInfo<Victim> &info) {
  return "Rank" + std::to_string(info.param.rank) + "Of" + std::to_string(info.param.ranks) +
         moment_name(info.param.moment);
}

bool holds_a_file(const fs::path &dir) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) return true;
  return false;
}

// One job of the test, its output directory, and what a failed job must
// not leave: a process still running (orphaned ranks come to the test, and
// are killed), whatever way the test ended.
class JobTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(adopt_orphans()); }
  void SetUp() override { dir_ = fresh_directory("rank_failure"); }
  void TearDown() override {
    job_.reset();
    expect_no_process_left();
    fs::remove_all(dir_);
  }

  std::string output() const { return dir_ + "/out"; }

  std::string dir_;
  std::optional<StartedRun> job_;
};

class FailingRank : public JobTest, public ::testing::WithParamInterface<Victim> {
 protected:
  // Starts the job, then waits for the victim to reach the moment of the
  // case; its pid, or -1 when the job ended first (`missed_` says how).
  // Polling can miss the moment on a busy machine, so a job that completes
  // before its rank is caught is started again, up to three times; a job
  // that fails before is not.
  pid_t start_and_catch_victim(const std::vector<std::string> &extra) {
    std::vector<std::string> args = with_output(kObservation, output());
    args.insert(args.end(), extra.begin(), extra.end());
    const fs::path partial = fs::path(output()) / (".rank" + std::to_string(GetParam().rank) + ".partial");
    for (int attempt = 1; attempt <= 3; ++attempt) {
      job_.emplace(mpiexec(), pipeline_on_ranks(GetParam().ranks, args), "");
      pid_t victim = -1;
      const bool caught = wait_until(
          [&] {
            if (victim < 0) victim = pid_of_rank(job_->pid(), GetParam().rank, pipeline_program());
            const bool reached = GetParam().moment == Moment::kStarted ? fs::exists(partial) : holds_a_file(partial);
            return job_->ended() || (victim > 0 && reached);
          },
          std::chrono::seconds(60));
      if (caught && !job_->ended()) return victim;
      const LimitedRun run = job_->wait();
      missed_ += "try " + std::to_string(attempt) + ": the job ended with status " + std::to_string(run.status) +
                 (victim < 0 ? " before the rank's process was found" : " before the rank was caught at its moment") +
                 ":\n" + run.err + "\n";
      if (run.status != 0) break;
    }
    return -1;
  }

  std::string missed_;
};

using KilledRank = FailingRank;

TEST_P(KilledRank, EndsTheJob) {
  const pid_t victim = start_and_catch_victim({});
  ASSERT_GT(victim, 0) << "the job ended before the rank could be killed:\n" << missed_;
  kill(victim, SIGKILL);
  const LimitedRun run = job_->wait(std::chrono::seconds(60));
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.status, -1) << "the job did not end";
  // Open MPI's notice, under the name mpirun was started by; the PID it
  // gives is not always the rank's.
  EXPECT_THAT(run.err, ContainsRegex("(mpirun|mpiexec) noticed that process rank " + std::to_string(GetParam().rank) +
                                     " with PID [0-9]+ on node [^\n]+ exited on signal 9"));
  EXPECT_THAT(final_products(output()), ::testing::IsEmpty());
}

// The same job again, in the same directory, finds nothing of the failed
// one in its way and leaves nothing of it behind.
using KilledThenRunAgain = FailingRank;

TEST_P(KilledThenRunAgain, NextRunClearsWhatTheFailedOneLeft) {
  const pid_t victim = start_and_catch_victim({});
  ASSERT_GT(victim, 0) << "the job ended before the rank could be killed:\n" << missed_;
  kill(victim, SIGKILL);
  ASSERT_NE(job_->wait(std::chrono::seconds(60)).status, 0);

  const LimitedRun next = run_on_ranks(GetParam().ranks, with_output(kObservation, output()));
  EXPECT_TRUE(next.status == 0 || next.status == 2) << next.err;
  for (const std::string &name : directory_entries(output())) EXPECT_EQ(name.rfind(".rank", 0), std::string::npos) << name;
  EXPECT_TRUE(fs::exists(output() + "/report.md"));
}

INSTANTIATE_TEST_SUITE_P(Ranks, KilledRank,
                         ::testing::Values(Victim{3, 1, Moment::kStarted}, Victim{3, 1, Moment::kWriting},
                                           Victim{2, 0, Moment::kWriting}),
                         victim_name);
INSTANTIATE_TEST_SUITE_P(Ranks, KilledThenRunAgain, ::testing::Values(Victim{3, 2, Moment::kWriting}), victim_name);

using StoppedRank = FailingRank;

TEST_P(StoppedRank, EndsTheJobWithinTheRankTimeout) {
  const pid_t victim = start_and_catch_victim({"--rank-timeout", std::to_string(kRankTimeout)});
  ASSERT_GT(victim, 0) << "the job ended before the rank could be stopped:\n" << missed_;
  kill(victim, SIGSTOP);
  const auto stopped = Clock::now();
  const LimitedRun run = job_->wait(std::chrono::seconds(kRankTimeout + 3 * kEndingSlack));
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - stopped).count();
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_LE(took, kRankTimeout + kEndingSlack);
  EXPECT_THAT(run.err, ContainsRegex("ERROR: rank " + std::to_string(GetParam().rank) + " did not reach [^\n]+ within " +
                                     std::to_string(kRankTimeout) + " s"));
  // A rank stopped just after the others let it move its files into place
  // can finish moving them when mpirun, ending the job, continues it before
  // it ends it: only its own fan-beam files, each whole (renamed whole from
  // its hidden directory), may then stay, never the report.
  std::vector<std::string> left = final_products(output());
  std::set<uintmax_t> sizes;
  std::erase_if(left, [&](const std::string &f) {
    if (f.rfind("beams/fan", 0) != 0) return false;
    sizes.insert(fs::file_size(fs::path(output()) / f));
    return true;
  });
  EXPECT_THAT(left, ::testing::IsEmpty());
  EXPECT_LE(sizes.size(), 1u) << "fan-beam files of different sizes: one was cut short";
}

INSTANTIATE_TEST_SUITE_P(Ranks, StoppedRank,
                         ::testing::Values(Victim{2, 1, Moment::kWriting}, Victim{3, 2, Moment::kStarted},
                                           Victim{3, 0, Moment::kWriting}),
                         victim_name);

// An error on one rank: the recording of its own stream (-R FILE: rank r
// records into FILE.r) cannot take its name, which is a directory. The rank
// says what one process says of the same fault, after its number.
struct ErringCase {
  int ranks;
  int rank;  // the rank whose recording cannot be written
};

void PrintTo(const ErringCase &c, std::ostream *os) { *os << "rank " << c.rank << " of " << c.ranks; }

class ErringRank : public JobTest, public ::testing::WithParamInterface<ErringCase> {};

TEST_P(ErringRank, EndsTheJobWithItsMessage) {
  const ErringCase &c = GetParam();
  const std::vector<std::string> size = {"-q", "-a", "4", "-c", "7", "-n", "2048", "-b", "2"};
  const std::string recording = dir_ + "/stream.rec";
  const std::string rank_recording = recording + "." + std::to_string(c.rank);
  fs::create_directory(rank_recording);
  std::vector<std::string> one_process = with_output(size, dir_ + "/one");
  one_process.insert(one_process.end(), {"-R", rank_recording});
  const LimitedRun one = run_pipeline(one_process);
  ASSERT_EQ(one.status, 1) << one.err;
  const size_t error = one.err.find("ERROR: ");
  ASSERT_NE(error, std::string::npos) << one.err;
  const std::string reason = one.err.substr(error + 7, one.err.find('\n', error) - error - 7);

  std::vector<std::string> args = with_output(size, output());
  args.insert(args.end(), {"-R", recording});
  const LimitedRun run = run_on_ranks(c.ranks, args);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(run.err, ::testing::HasSubstr("ERROR: rank " + std::to_string(c.rank) + ": " + reason + "\n"));
  EXPECT_THAT(final_products(output()), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Ranks, ErringRank, ::testing::Values(ErringCase{2, 1}, ErringCase{3, 0}),
                         [](const ::testing::TestParamInfo<ErringCase> &info) {
                           return "Rank" + std::to_string(info.param.rank) + "Of" + std::to_string(info.param.ranks);
                         });

// A live capture of 7 channels on two ranks, each on its own port, where
// only one rank's channel group is sent: the other waits in vain.
struct SilentCase {
  int fed;     // the rank whose group is sent
  int silent;  // the one that receives nothing
};

void PrintTo(const SilentCase &c, std::ostream *os) { *os << "rank " << c.silent << " silent"; }

class SilentRank : public JobTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentRank, EndsTheJobWithinTheRankTimeout) {
  const SilentCase &c = GetParam();
  const int port = free_udp_ports(2);
  ASSERT_NE(port, 0);
  const std::vector<std::string> size = {"-a", "4", "-c", "7", "-n", "2048", "-b", "2"};
  std::vector<std::string> args = with_output(size, output());
  args.insert(args.end(), {"-q", "-l", "127.0.0.1:" + std::to_string(port), "--rank-timeout",
                           std::to_string(kRankTimeout)});
  job_.emplace(mpiexec(), pipeline_on_ranks(2, args), "");

  const std::string fed_port = std::to_string(port + c.fed);
  ASSERT_TRUE(wait_until([&] { return job_->err_so_far().find("listening on 127.0.0.1:" + fed_port) != std::string::npos; },
                         std::chrono::seconds(30)))
      << job_->err_so_far();
  // The fed rank's group alone, as one observation of the group's channels.
  const pipeline::Group group = pipeline::part_of(7, 2, static_cast<uint32_t>(c.fed));
  const LimitedRun sent = run_limited(std::string(RAVIX_BUILD_DIR) + "/pipeline/ravix_sender",
                                      {"-a", "4", "-c", std::to_string(group.count), "-n", "2048", "-b", "2",
                                       "127.0.0.1:" + fed_port},
                                      "");
  ASSERT_EQ(sent.status, 0) << sent.err;

  const LimitedRun run = job_->wait(std::chrono::seconds(kRankTimeout + 3 * kEndingSlack));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(run.err, ContainsRegex("ERROR: rank " + std::to_string(c.silent) + " did not reach [^\n]+ within " +
                                     std::to_string(kRankTimeout) + " s"));
  EXPECT_THAT(final_products(output()), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Groups, SilentRank, ::testing::Values(SilentCase{0, 1}, SilentCase{1, 0}),
                         [](const ::testing::TestParamInfo<SilentCase> &info) {
                           return "Rank" + std::to_string(info.param.silent) + "Silent";
                         });

}  // namespace
}  // namespace ranks_test
