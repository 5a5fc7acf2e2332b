// Per-row delay search and the bandpass sums.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "calibration_reference.h"
#include "device_array.h"
#include "gpu_test.h"
#include "ravix_calib_cuda.h"

namespace {

// Checks the per-row delay search and the bandpass sums on the device, with small hand-worked
// inputs and then bit for bit against the plain reference over a range of shapes. Both helpers
// upload their input, launch the kernel, synchronise and then download, so that the results are
// complete when compared. Delay outputs start at -99 to show which entries were written, while
// bandpass outputs start with values that belong to the sum.
struct DelayResult {
  std::vector<float> delays;
  std::vector<float> snrs;
};

// Runs the search; the outputs have `spare` extra entries that must stay untouched.
DelayResult search(const std::vector<float2>& rows, uint32_t npt, size_t spare = 0) {
  // The row count follows from the data, so npt must not be zero: 16 values with npt 8 give two
  // rows.
  const uint32_t nrow = static_cast<uint32_t>(rows.size() / npt);
  gpu::DeviceArray<float2> in(rows);
  gpu::DeviceArray<float> delays(std::vector<float>(nrow + spare, -99.0f));
  gpu::DeviceArray<float> snrs(std::vector<float>(nrow + spare, -99.0f));
  EXPECT_EQ(ravix_static_delay(in.get(), delays.get(), snrs.get(), nrow, npt, nullptr), 0);
  synchronize();
  return {delays.download(), snrs.download()};
}

std::vector<float2> real_row(const std::vector<float>& magnitudes) {
  std::vector<float2> row;
  // With a zero imaginary part the magnitude of the sample is m itself, for m not negative, and
  // its power is m * m.
  for (float m : magnitudes) row.push_back(float2{m, 0.0f});
  return row;
}

struct DelayRow {
  std::vector<float> magnitudes;
  // Expected offset in samples. Indices from the middle of the row on count back from its end, so
  // of 8 values index 6 becomes -2 and index 4 becomes -4.
  float delay;
};

class DelayRows : public ::testing::TestWithParam<DelayRow> {};

TEST_P(DelayRows, ReportsThePeakAsASignedOffset) {
  const DelayResult got = search(real_row(GetParam().magnitudes), 8);
  EXPECT_EQ(got.delays[0], GetParam().delay);
}

// Peaks at 3, 6 and 4 of 8 values, and at 0 with its left neighbour taken cyclically.
INSTANTIATE_TEST_SUITE_P(Peaks, DelayRows,
                         ::testing::Values(DelayRow{{1, 1, 1, 5, 1, 1, 1, 1}, 3.0f},
                                           DelayRow{{1, 1, 1, 1, 1, 1, 5, 1}, -2.0f},
                                           DelayRow{{1, 1, 1, 1, 5, 1, 1, 1}, -4.0f},
                                           DelayRow{{2, 1, 1, 1, 1, 1, 1, 1}, 0.0f}));

// Rows without values have no peak: nothing is written.
TEST(StaticDelay, RowsOfNoValuesWriteNothing) {
  // The search helper divides by npt, so the kernel is called directly here. Three rows are
  // requested, so the untouched outputs must come from the zero row length and not from a lack of
  // rows.
  gpu::DeviceArray<float2> in(std::vector<float2>(4, float2{1, 0}));
  gpu::DeviceArray<float> delays(std::vector<float>(3, -99.0f));
  gpu::DeviceArray<float> snrs(std::vector<float>(3, -99.0f));
  EXPECT_EQ(ravix_static_delay(in.get(), delays.get(), snrs.get(), 3, 0, nullptr), 0);
  synchronize();
  EXPECT_TRUE(same_floats(delays.download(), std::vector<float>(3, -99.0f)));
  EXPECT_TRUE(same_floats(snrs.download(), std::vector<float>(3, -99.0f)));
}

TEST(StaticDelay, GivesAnInfiniteSnrWhenTheRestOfTheRowIsFlat) {
  // The seven other values are equal, so their spread is zero, and the positive height of the peak
  // divided by it is infinite.
  const DelayResult got = search(real_row({1, 1, 1, 5, 1, 1, 1, 1}), 8);
  EXPECT_TRUE(std::isinf(got.snrs[0]) && got.snrs[0] > 0);
}

TEST(StaticDelay, RefinesThePeakBetweenSamples) {
  std::vector<float> magnitudes(64, 0.5f);
  magnitudes[9] = 1;
  magnitudes[10] = 4;
  magnitudes[11] = 2;
  const DelayResult got = search(real_row(magnitudes), 64);
  // The parabola through 1, 4, 2 has its vertex 0.5 * (1 - 2) / (1 - 2 * 4 + 2) = 0.1 after index
  // 10. Fitting the powers 1, 16, 4 would give about 0.056 instead, so this also pins the fit to
  // magnitudes.
  EXPECT_NEAR(got.delays[0], 10.1f, 1e-5f);
}

TEST(StaticDelay, FollowsTheFirstNonZeroValueWhenTheReferenceValueIsZero) {
  // Every normalised power is infinite or not a number: the snr is not a
  // number, but the first infinite power marks a peak at 1 whose parabola
  // through magnitudes 0, 1, 3 has its vertex at -0.5.
  const DelayResult got = search(real_row({0, 1, 3, 1, 1, 1, 1, 1}), 8);
  // The vertex lies 0.5 * (0 - 3) / (0 - 2 * 1 + 3) = -1.5 from index 1, outside the neighbouring
  // samples, because this parabola opens upwards.
  EXPECT_EQ(got.delays[0], -0.5f);
  EXPECT_TRUE(std::isnan(got.snrs[0]));
}

TEST(StaticDelay, GivesNoNumberForARowOfZerosOrOfEqualMagnitudes) {
  std::vector<float2> rows = real_row(std::vector<float>(8, 0.0f));
  const std::vector<float2> flat = real_row(std::vector<float>(8, 1.0f));
  rows.insert(rows.end(), flat.begin(), flat.end());
  const DelayResult got = search(rows, 8);
  // Row 0 already divides zero by zero when normalised. Row 1 normalises to ones, but its parabola
  // offset and its snr both come out as 0 / 0.
  for (int row = 0; row < 2; ++row) {
    EXPECT_TRUE(std::isnan(got.delays[row])) << row;
    EXPECT_TRUE(std::isnan(got.snrs[row])) << row;
  }
}

struct DelayShape {
  uint32_t nrow;
  uint32_t npt;
};

class DelayShapes : public ::testing::TestWithParam<DelayShape> {};

TEST_P(DelayShapes, MatchesTheReferenceBitForBitAndWritesOnlyNrowEntries) {
  const DelayShape s = GetParam();
  const std::vector<float2> rows = random_float2s(size_t{s.nrow} * s.npt, s.nrow * 7 + s.npt);
  const size_t spare = 40;
  const DelayResult got = search(rows, s.npt, spare);
  // Entries from nrow on hold -99 here too, so comparing the full length also catches a write past
  // the last row.
  DelayResult want{std::vector<float>(s.nrow + spare, -99.0f), std::vector<float>(s.nrow + spare, -99.0f)};
  calib_ref::static_delay(rows, s.nrow, s.npt, want.delays, want.snrs);
  EXPECT_TRUE(same_floats(got.delays, want.delays));
  EXPECT_TRUE(same_floats(got.snrs, want.snrs));
}

INSTANTIATE_TEST_SUITE_P(Shapes, DelayShapes,
                         ::testing::Values(DelayShape{1, 2}, DelayShape{5, 8}, DelayShape{7, 100},
                                           DelayShape{1024, 8}, DelayShape{1500, 3}));

std::vector<float2> accumulate_bandpass(const std::vector<float2>& in, std::vector<float2> out, uint32_t nant,
                                        uint32_t ant_stride, uint32_t nchan, int calls = 1) {
  // The contents of out are the starting sums. It is a copy, so the caller's vector keeps those
  // values for the reference.
  gpu::DeviceArray<float2> d_in(in);
  gpu::DeviceArray<float2> d_out(out);
  for (int i = 0; i < calls; ++i) {
    EXPECT_EQ(ravix_accumulate_bandpass(d_in.get(), d_out.get(), nant, ant_stride, nchan, nullptr), 0);
  }
  synchronize();
  return d_out.download();
}

const std::vector<float2> kBandpassAntenna = {{1, 0}, {0, 1}, {2, 0}, {0, 2}, {3, 0}, {0, 3}};

TEST(Bandpass, SumsEachChannelOverTime) {
  // Even samples belong to channel 0 and odd ones to channel 1, so 1 + 2 + 3 = 6 is added to x of
  // the first and y of the second, each starting at 1.
  EXPECT_TRUE(same_float2s(accumulate_bandpass(kBandpassAntenna, {{1, 1}, {1, 1}}, 1, 6, 2), {{7, 1}, {1, 7}}));
}

TEST(Bandpass, DoublesOverTwoCallsWithoutClearing) {
  EXPECT_TRUE(same_float2s(accumulate_bandpass(kBandpassAntenna, {{0, 0}, {0, 0}}, 1, 6, 2, 2), {{12, 0}, {0, 12}}));
}

struct BandpassShape {
  uint32_t nant;
  uint32_t nchan;
  uint32_t ndat;
  // Samples per antenna beyond nchan * ndat. Shape {2, 8, 4, 3} has a stride of 35, and its
  // samples 32 to 34 go into channels 0 to 2.
  uint32_t spare;
};

class BandpassShapes : public ::testing::TestWithParam<BandpassShape> {};

TEST_P(BandpassShapes, MatchesTheReferenceBitForBit) {
  const BandpassShape s = GetParam();
  const uint32_t stride = s.nchan * s.ndat + s.spare;
  const std::vector<float2> in = random_float2s(size_t{stride} * s.nant, s.nchan);
  std::vector<float2> want = random_float2s(size_t{s.nchan} * s.nant, 5);
  // This must run before the reference, which accumulates into want in place and so destroys the
  // starting sums.
  const std::vector<float2> got = accumulate_bandpass(in, want, s.nant, stride, s.nchan);
  calib_ref::accumulate_bandpass(in, want, s.nant, stride, s.nchan);
  EXPECT_TRUE(same_float2s(got, want));
}

// A stride beyond the antenna's samples adds the partial row after them into
// the first channels, as the walk in steps of nchan below the stride does.
INSTANTIATE_TEST_SUITE_P(Shapes, BandpassShapes,
                         ::testing::Values(BandpassShape{1, 1, 9, 0}, BandpassShape{3, 2, 5, 0},
                                           BandpassShape{2, 100, 4, 0}, BandpassShape{2, 1024, 3, 0}, BandpassShape{2, 8, 4, 3}));

}  // namespace
