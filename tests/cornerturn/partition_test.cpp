// The split of channels, groups and beams among ranks, against counting.
#include <gtest/gtest.h>

#include <vector>

#include "partition.h"

namespace ravix_cornerturn {
namespace {

struct SplitCase {
  int64_t total, parts;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.total << " in " << c.parts; }

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

// Every item in exactly one part, parts in order, sizes within one of each
// other, and part k starting at floor(k * total / parts).
TEST_P(SplitTest, PartsCoverEveryItemOnceInOrder) {
  const auto [total, parts] = GetParam();
  std::vector<int> owners(total, 0);
  int64_t next = 0, smallest = total, largest = 0;
  for (int64_t k = 0; k < parts; ++k) {
    const Range r = split(total, parts, k);
    EXPECT_EQ(r.first, k * total / parts);
    EXPECT_EQ(r.first, next);
    next = r.end();
    smallest = std::min(smallest, r.count);
    largest = std::max(largest, r.count);
    for (int64_t i = r.first; i < r.end(); ++i) ++owners[i];
  }
  EXPECT_EQ(next, total);
  EXPECT_LE(largest - smallest, 1);
  for (int64_t i = 0; i < total; ++i) EXPECT_EQ(owners[i], 1) << "item " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitTest,
                         ::testing::Values(SplitCase{44, 2}, SplitCase{7, 3}, SplitCase{10, 4}, SplitCase{3, 4},
                                           SplitCase{1, 5}, SplitCase{0, 3}, SplitCase{1024, 64},
                                           SplitCase{4096, 3}));

TEST(SplitTest, HugeCountsDoNotOverflow) {
  const int64_t total = int64_t{1} << 62;
  const Range last = split(total, 3, 2);
  EXPECT_EQ(last.end(), total);
  EXPECT_EQ(last.first, static_cast<int64_t>((static_cast<__int128>(2) * total) / 3));
}

// A rank's beams are exactly the beams of its groups, and the ranks' beams
// cover all beams once, whatever the counts.
TEST(PartitionTest, BeamsOfRanksAreTheBeamsOfTheirGroups) {
  for (int64_t beams = 1; beams <= 12; ++beams)
    for (int64_t groups = 1; groups <= beams; ++groups)
      for (int64_t ranks = 1; ranks <= 5; ++ranks) {
        const Partition p{1, beams, groups, ranks};
        int64_t next = 0;
        for (int64_t r = 0; r < ranks; ++r) {
          const Range own = p.beams_of_rank(r);
          EXPECT_EQ(own.first, next) << beams << " " << groups << " " << ranks << " rank " << r;
          int64_t from_groups = 0;
          const Range g = p.groups_of_rank(r);
          for (int64_t k = g.first; k < g.end(); ++k) from_groups += p.beams_of_group(k).count;
          EXPECT_EQ(own.count, from_groups);
          next = own.end();
        }
        EXPECT_EQ(next, beams);
      }
}

}  // namespace
}  // namespace ravix_cornerturn
