// Cross-power spectra accumulated over time and element-wise baseline products.
#include <gtest/gtest.h>

#include <vector>

#include "calibration_reference.h"
#include "device_array.h"
#include "gpu_test.h"
#include "ravix_calib_cuda.h"

namespace {

void accumulate(const gpu::DeviceArray<float2>& in, gpu::DeviceArray<float2>& out, const std::vector<ravix_baseline_t>& list,
                uint32_t nchan, uint32_t ndat, uint32_t ant_stride) {
  gpu::DeviceArray<ravix_baseline_t> baselines(list);
  EXPECT_EQ(ravix_accumulate_cp_spectra(in.get(), out.get(), baselines.get(), nchan, ndat,
                                        static_cast<uint32_t>(list.size()), ant_stride, nullptr),
            0);
  synchronize();
}

// The output has `spare` extra values after the rows, which must stay untouched.
std::vector<float2> multiply(const std::vector<float2>& values, const std::vector<ravix_baseline_t>& list,
                             uint32_t npt, size_t spare = 0) {
  gpu::DeviceArray<float2> in(values);
  gpu::DeviceArray<float2> out(std::vector<float2>(list.size() * npt + spare, float2{-99.0f, -99.0f}));
  gpu::DeviceArray<ravix_baseline_t> baselines(list);
  EXPECT_EQ(ravix_multiply_baselines(out.get(), in.get(), baselines.get(), npt, static_cast<uint32_t>(list.size()),
                                     nullptr),
            0);
  synchronize();
  return out.download();
}

// Antenna 0 = (1, 0), (0, 1) and antenna 1 = (0, 1), (0, 1) over two samples.
const std::vector<float2> kTwoAntennas = {{1, 0}, {0, 1}, {0, 1}, {0, 1}};

TEST(CrossPower, ConjugatesTheFirstAntennaAndSumsOverTime) {
  gpu::DeviceArray<float2> in(kTwoAntennas);
  gpu::DeviceArray<float2> out(std::vector<float2>{{10, 20}});
  accumulate(in, out, {{0, 1}}, 1, 2, 2);
  EXPECT_TRUE(same_float2s(out.download(), {{11, 21}}));
}

TEST(CrossPower, DividesEveryContributionByNchanSquaredAndDoublesOnASecondCall) {
  // Four channels, one time sample, every value (1, 1) on antenna 0 and (2, 0) on antenna 1:
  // conj(1 + i) * 2 / 16 = (0.125, -0.125) per channel and call.
  std::vector<float2> values(8, float2{1, 1});
  std::fill(values.begin() + 4, values.end(), float2{2, 0});
  gpu::DeviceArray<float2> in(values);
  gpu::DeviceArray<float2> out(std::vector<float2>(4, float2{0, 0}));
  accumulate(in, out, {{0, 1}}, 4, 1, 4);
  EXPECT_TRUE(same_float2s(out.download(), std::vector<float2>(4, float2{0.125f, -0.125f})));
  accumulate(in, out, {{0, 1}}, 4, 1, 4);
  EXPECT_TRUE(same_float2s(out.download(), std::vector<float2>(4, float2{0.25f, -0.25f})));
}

TEST(CrossPower, GivesARealPowerSpectrumForAnAntennaWithItself) {
  const std::vector<float2> values = random_float2s(3 * 5 * 7, 3);
  gpu::DeviceArray<float2> in(values);
  gpu::DeviceArray<float2> out(std::vector<float2>(3 * 5, float2{0, 0}));
  accumulate(in, out, {{0, 0}, {1, 1}, {2, 2}}, 5, 7, 35);
  for (const float2& v : out.download()) {
    EXPECT_GT(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
  }
}

TEST(CrossPower, ChangesNothingWithoutBaselinesOrTimeSamples) {
  gpu::DeviceArray<float2> in(kTwoAntennas);
  gpu::DeviceArray<float2> out(std::vector<float2>{{3, 4}});
  accumulate(in, out, {{0, 1}}, 1, 0, 2);
  gpu::DeviceArray<ravix_baseline_t> baselines(std::vector<ravix_baseline_t>{{0, 1}});
  EXPECT_EQ(ravix_accumulate_cp_spectra(in.get(), out.get(), baselines.get(), 1, 2, 0, 2, nullptr), 0);
  synchronize();
  EXPECT_TRUE(same_float2s(out.download(), {{3, 4}}));
}

struct CrossPowerShape {
  uint32_t nant;
  uint32_t nchan;
  uint32_t ndat;
  uint32_t spare; /* values after each antenna's block that must not be read */
};

class CrossPowerShapes : public ::testing::TestWithParam<CrossPowerShape> {};

// Channel counts below, at and (as a multiple) above 1024 threads; baselines
// include (a, a) pairs and both orders of a pair.
TEST_P(CrossPowerShapes, AccumulatesLikeTheReferenceBitForBit) {
  const CrossPowerShape s = GetParam();
  const uint32_t stride = s.nchan * s.ndat + s.spare;
  const std::vector<float2> values = random_float2s(size_t{stride} * s.nant, s.nchan + s.ndat);
  std::vector<ravix_baseline_t> list;
  for (uint32_t a = 0; a < s.nant; ++a) {
    for (uint32_t b = 0; b < s.nant; ++b) list.push_back({a, b});
  }
  std::vector<float2> want = random_float2s(list.size() * s.nchan, 99);
  gpu::DeviceArray<float2> in(values);
  gpu::DeviceArray<float2> out(want);
  accumulate(in, out, list, s.nchan, s.ndat, stride);
  calib_ref::accumulate_cp_spectra(values, want, list, s.nchan, s.ndat, stride);
  EXPECT_TRUE(same_float2s(out.download(), want));
}

INSTANTIATE_TEST_SUITE_P(Shapes, CrossPowerShapes,
                         ::testing::Values(CrossPowerShape{2, 1, 5, 0}, CrossPowerShape{3, 7, 4, 3},
                                           CrossPowerShape{2, 64, 9, 0}, CrossPowerShape{2, 1024, 3, 5},
                                           CrossPowerShape{2, 2048, 2, 0}));

TEST(MultiplyBaselines, ConjugatesTheSecondAntenna) {
  const std::vector<float2> got = multiply(kTwoAntennas, {{0, 1}}, 2);
  EXPECT_TRUE(same_float2s(got, {{0, -1}, {1, 0}}));
}

TEST(MultiplyBaselines, OverwritesThePreviousContent) {
  EXPECT_TRUE(same_float2s(multiply({{3, 4}}, {{0, 0}}, 1), {{25, 0}}));
}

class MultiplyShapes : public ::testing::TestWithParam<uint32_t> {};

TEST_P(MultiplyShapes, MatchesTheReferenceBitForBit) {
  const uint32_t npt = GetParam();
  const uint32_t nant = 3;
  const std::vector<float2> values = random_float2s(size_t{npt} * nant, npt);
  const std::vector<ravix_baseline_t> list = {{0, 1}, {1, 0}, {2, 2}, {0, 2}, {1, 1}};
  EXPECT_TRUE(same_float2s(multiply(values, list, npt), calib_ref::multiply_baselines(values, list, npt)));
}

// Rows shorter than, equal to, a multiple of, and (1500, 2500) longer than
// and not a multiple of a 1024-thread block, whose last pass covers only
// part of the block.
INSTANTIATE_TEST_SUITE_P(Points, MultiplyShapes, ::testing::Values(1u, 33u, 1024u, 3072u, 1500u, 2500u));

// The threads of a last, partial pass beyond the row write nothing after it.
TEST(MultiplyBaselines, WritesNothingBeyondTheLastRow) {
  const uint32_t npt = 1500;
  const size_t spare = 600;
  const std::vector<float2> values = random_float2s(size_t{npt} * 2, 17);
  const std::vector<ravix_baseline_t> list = {{0, 1}};
  std::vector<float2> want = calib_ref::multiply_baselines(values, list, npt);
  want.resize(want.size() + spare, float2{-99.0f, -99.0f});
  EXPECT_TRUE(same_float2s(multiply(values, list, npt, spare), want));
}

}  // namespace
