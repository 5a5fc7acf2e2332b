// A small observation run by one process and again under mpirun on 1 to 4
// ranks, with channel counts that the ranks do not divide evenly: the run
// over ranks leaves the same files, byte for byte, and ends the same way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "ranks_harness.h"

namespace ranks_test {
namespace {

struct Shape {
  const char *name;
  std::vector<std::string> args;
};

void PrintTo(const Shape &shape, std::ostream *os) { *os << shape.name; }

// 4 antennas in 7 channels; 17 antennas, so that each time range travels in
// packets of two antenna groups, in 5 channels.
const Shape kShapes[] = {
    {"FourAntennasSevenChannels", {"-q", "-a", "4", "-c", "7", "-n", "2048", "-b", "2"}},
    {"SeventeenAntennasFiveChannels", {"-q", "-a", "17", "-c", "5", "-n", "2048", "-b", "2"}},
};

class SameOutputOnRanks : public ::testing::TestWithParam<std::tuple<Shape, int>> {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(adopt_orphans()); }
};

TEST_P(SameOutputOnRanks, AsOneProcess) {
  const auto &[shape, ranks] = GetParam();
  const std::string dir = fresh_directory(std::string("ranks_") + shape.name + "_" + std::to_string(ranks));
  const LimitedRun one = run_pipeline(with_output(shape.args, dir + "/one"));
  ASSERT_TRUE(one.status == 0 || one.status == 2) << one.err;

  const LimitedRun over_ranks = run_on_ranks(ranks, with_output(shape.args, dir + "/ranks"));
  EXPECT_EQ(over_ranks.status, one.status) << over_ranks.err;
  EXPECT_THAT(over_ranks.err, ::testing::Not(::testing::HasSubstr("ERROR")));
  expect_same_output(dir + "/one", dir + "/ranks", ranks);
  expect_no_process_left();
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SameOutputOnRanks, ::testing::Combine(::testing::ValuesIn(kShapes),
                                                                       ::testing::Values(1, 2, 3, 4)),
                         [](const ::testing::TestParamInfo<std::tuple<Shape, int>> &info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "Ranks";
                         });

// The ranks capturing live streams, each of its own channel group on its
// own port, sent by ravix_sender as a channel-split telescope would: the
// same files as one process synthesising the whole sky.
TEST(SameOutputOnRanksLive, FromTheSendersChannelGroups) {
  ASSERT_TRUE(adopt_orphans());
  constexpr int kRanks = 3;
  const std::vector<std::string> size = {"-a", "4", "-c", "7", "-n", "2048", "-b", "2"};
  const std::string dir = fresh_directory("ranks_live");
  std::vector<std::string> one_process = with_output(size, dir + "/one");
  one_process.push_back("-q");
  const LimitedRun one = run_pipeline(one_process);
  ASSERT_TRUE(one.status == 0 || one.status == 2) << one.err;

  const int port = free_udp_ports(kRanks);
  ASSERT_NE(port, 0);
  std::vector<std::string> args = with_output(size, dir + "/ranks");
  args.insert(args.end(), {"-q", "-l", "127.0.0.1:" + std::to_string(port)});
  StartedRun job(mpiexec(), pipeline_on_ranks(kRanks, args), "");
  ASSERT_TRUE(wait_until(
      [&] {
        const std::string err = job.err_so_far();
        for (int r = 0; r < kRanks; ++r)
          if (err.find("listening on 127.0.0.1:" + std::to_string(port + r)) == std::string::npos) return false;
        return true;
      },
      std::chrono::seconds(30)))
      << job.err_so_far();
  std::vector<std::string> sender = size;
  sender.insert(sender.end(), {"-G", std::to_string(kRanks), "127.0.0.1:" + std::to_string(port)});
  const LimitedRun sent = run_limited(std::string(RAVIX_BUILD_DIR) + "/pipeline/ravix_sender", sender, "");
  ASSERT_EQ(sent.status, 0) << sent.err;

  const LimitedRun over_ranks = job.wait(std::chrono::seconds(40));
  EXPECT_EQ(over_ranks.status, one.status) << over_ranks.err;
  expect_same_output(dir + "/one", dir + "/ranks", kRanks);
  expect_no_process_left();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ranks_test
