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

}  // namespace
}  // namespace ranks_test
