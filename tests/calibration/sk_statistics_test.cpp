// Spectral-kurtosis excision on noise: how many windows of pure Gaussian noise
// are lost, and whether injected bursts are.
#include <gtest/gtest.h>

#include <vector>

#include "calibration_reference.h"
#include "device_array.h"
#include "gpu_test.h"
#include "ravix_calib_cuda.h"

namespace {

size_t zeroed_windows(const std::vector<float2>& data, uint32_t M) {
  size_t count = 0;
  for (size_t first = 0; first + M <= data.size(); first += M) {
    bool zero = true;
    for (size_t i = first; i < first + M && zero; ++i) zero = data[i].x == 0.0f && data[i].y == 0.0f;
    count += zero ? 1 : 0;
  }
  return count;
}

// The limits of a window of 64 samples accept about 99.73% of noise windows
// (0.27% expected loss: 11 of 4096, binomial spread about 3.3; this noise
// loses 9).
TEST(SkNoise, SinglePassLosesTheFractionOfNoiseWindowsThatTheLimitsImply) {
  const uint32_t M = 64, windows = 4096;
  gpu::DeviceArray<float2> data(gaussian_float2s(size_t{M} * windows, 2024));
  ravix_skzap(data.get(), data.bytes(), 1, M, calib_ref::sk_lower_limit(6), calib_ref::sk_upper_limit(6), nullptr);
  synchronize();
  const size_t lost = zeroed_windows(data.download(), M);
  EXPECT_GE(lost, 2u);
  EXPECT_LE(lost, 24u);
}

// Every sum is also tested inside the longer windows that span it (about 2S
// tests for S sums), so the two-stage variant loses more: about 3% of noise
// windows with 64 sums of 64 samples per antenna (this noise loses 36 of 1024).
TEST(SkNoise, TwoStagesLoseAFewPercentOfNoiseWindows) {
  const uint32_t M = 64, nant = 16, S = 64;
  gpu::DeviceArray<float2> data(gaussian_float2s(size_t{M} * S * nant, 77));
  float2* scratch = nullptr;
  uint64_t scratch_bytes = 0;
  ravix_skzap2(data.get(), &scratch, &scratch_bytes, data.bytes(), nant, M, nullptr);
  synchronize();
  cudaFree(scratch);
  const double lost = static_cast<double>(zeroed_windows(data.download(), M)) / (nant * S);
  EXPECT_GT(lost, 0.01);
  EXPECT_LT(lost, 0.08);
}

struct Burst {
  uint32_t antenna;
  uint32_t first_sample; /* within the antenna */
  uint32_t samples;
};

std::vector<float2> antenna_samples(const std::vector<float2>& data, size_t antenna, size_t ndat) {
  return std::vector<float2>(data.begin() + antenna * ndat, data.begin() + (antenna + 1) * ndat);
}

class SkBursts : public ::testing::TestWithParam<bool> {};

// Bursts of 10 times the noise amplitude, inside one window or across the
// boundary of two, on antennas 0 and 2; antennas 1 and 3 hold noise only.
// Both variants zero every window that a burst touches. The two-stage variant
// also zeroes every sum of any longer window that holds a burst, which here
// is the whole antenna, so only the clean antennas show how much noise stays
// (measured: 11 of their 64 windows lost with two stages, none with one).
TEST_P(SkBursts, RemovesInjectedBurstsAndKeepsMostOfTheNoise) {
  const bool two_stage = GetParam();
  const uint32_t M = 256, nant = 4, S = 32;
  const size_t ndat = size_t{M} * S;
  std::vector<float2> values = gaussian_float2s(ndat * nant, 9);
  const std::vector<Burst> bursts = {{0, 5 * M + 40, M / 4}, {2, 18 * M - M / 2, M}};
  for (const Burst& b : bursts) {
    for (size_t i = b.antenna * ndat + b.first_sample; i < b.antenna * ndat + b.first_sample + b.samples; ++i) {
      values[i] = float2{10 * values[i].x, 10 * values[i].y};
    }
  }
  gpu::DeviceArray<float2> data(values);
  float2* scratch = nullptr;
  uint64_t scratch_bytes = 0;
  if (two_stage) {
    ravix_skzap2(data.get(), &scratch, &scratch_bytes, data.bytes(), nant, M, nullptr);
  } else {
    ravix_skzap(data.get(), data.bytes(), nant, M, calib_ref::sk_lower_limit(8), calib_ref::sk_upper_limit(8),
                nullptr);
  }
  synchronize();
  cudaFree(scratch);
  const std::vector<float2> got = data.download();
  for (const Burst& b : bursts) {
    const std::vector<float2> antenna = antenna_samples(got, b.antenna, ndat);
    const size_t first_window = b.first_sample / M;
    const size_t windows = (b.first_sample + b.samples - 1) / M - first_window + 1;
    const std::vector<float2> touched(antenna.begin() + first_window * M,
                                      antenna.begin() + (first_window + windows) * M);
    EXPECT_EQ(zeroed_windows(touched, M), windows) << "antenna " << b.antenna;
  }
  const size_t clean_lost = zeroed_windows(antenna_samples(got, 1, ndat), M) +
                            zeroed_windows(antenna_samples(got, 3, ndat), M);
  EXPECT_LE(clean_lost, two_stage ? 2 * S / 4 : 2u);
}

INSTANTIATE_TEST_SUITE_P(Variants, SkBursts, ::testing::Values(false, true));

}  // namespace
