// The counts of one warp access from its lanes' addresses and sizes, against
// figures worked out by hand from the hardware's rules.
#include <gtest/gtest.h>

#include <vector>

#include "instrument/warp_metrics.h"

namespace {

using ravix_host::instrument::LaneAccess;

// `lanes` accesses of `size` bytes, `stride` bytes apart, from byte `first`.
std::vector<LaneAccess> strided(unsigned lanes, uint32_t size, uintptr_t stride, uintptr_t first = 4096) {
  std::vector<LaneAccess> v;
  for (unsigned l = 0; l < lanes; ++l) v.push_back(LaneAccess{first + l * stride, size});
  return v;
}

struct MetricsCase {
  const char* name;
  std::vector<LaneAccess> lanes;
  unsigned sectors, minimum_sectors, bytes, degree, minimum_passes, addresses;
};

class WarpMetrics : public testing::TestWithParam<MetricsCase> {};

TEST_P(WarpMetrics, MatchTheHardwareRules) {
  const MetricsCase& c = GetParam();
  using namespace ravix_host::instrument;
  EXPECT_EQ(c.sectors, sectors_touched(c.lanes));
  EXPECT_EQ(c.minimum_sectors, minimum_sectors(c.lanes));
  EXPECT_EQ(c.bytes, distinct_bytes(c.lanes));
  EXPECT_EQ(c.degree, bank_conflict_degree(c.lanes));
  EXPECT_EQ(c.minimum_passes, minimum_bank_passes(c.lanes));
  EXPECT_EQ(c.addresses, distinct_addresses(c.lanes));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WarpMetrics,
    testing::Values(
        MetricsCase{"floats_in_a_row", strided(32, 4, 4), 4, 4, 128, 1, 1, 32},
        MetricsCase{"one_word_for_all", strided(32, 4, 0), 1, 1, 4, 1, 1, 1},
        // 8 and 16 bytes a lane: as many passes as 32 lanes of words need.
        MetricsCase{"float2_in_a_row", strided(32, 8, 8), 8, 8, 256, 2, 2, 32},
        MetricsCase{"float4_in_a_row", strided(32, 16, 16), 16, 16, 512, 4, 4, 32},
        // One value straddling a sector boundary moves both sectors.
        MetricsCase{"straddling_value", strided(1, 16, 0, 4096 + 24), 2, 1, 16, 1, 1, 1},
        // Rows of 32 floats: one bank, a sector a lane; one word of padding
        // a row spreads them over every bank.
        MetricsCase{"column_of_a_tile", strided(32, 4, 128), 32, 4, 128, 32, 1, 32},
        MetricsCase{"column_of_a_padded_tile", strided(32, 4, 132), 32, 4, 128, 1, 1, 32},
        // 2-byte words of rows of 160: 80 words apart, two banks of 16.
        MetricsCase{"column_of_160_halfwords", strided(32, 2, 320), 32, 2, 64, 16, 1, 32},
        // Bytes two lanes both ask for count once.
        MetricsCase{"overlapping_lanes", {LaneAccess{4096, 8}, LaneAccess{4100, 4}}, 1, 1, 8, 1, 1, 2}),
    [](const testing::TestParamInfo<MetricsCase>& p) { return p.param.name; });

}  // namespace
