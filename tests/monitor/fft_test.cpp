// The complex and real FFTs against a direct discrete Fourier transform.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "graftel.h"

namespace {

using cdouble = std::complex<double>;

// F_j = sum_m x_m exp(sign * 2 pi i j m / N)
std::vector<cdouble> direct_dft(const std::vector<cdouble> &x, int sign) {
  const size_t n = x.size();
  std::vector<cdouble> f(n);
  for (size_t j = 0; j < n; ++j) {
    for (size_t m = 0; m < n; ++m) {
      f[j] += x[m] * std::polar(1.0, sign * 2.0 * M_PI * static_cast<double>((j * m) % n) / n);
    }
  }
  return f;
}

// One-based array of n random values (element 0 unused).
std::vector<float> random_one_based(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> data(n + 1, 0.0f);
  for (size_t i = 1; i <= n; ++i) data[i] = dist(rng);
  return data;
}

// Single-precision FFT error grows like log N; relative to the sqrt(N) scale
// of a random transform this bound is loose enough and still catches any
// wrong twiddle or index.
double tolerance(size_t n) { return 1e-5 * std::sqrt(static_cast<double>(n)) * std::log2(2.0 * n); }

class GraftelFft : public ::testing::TestWithParam<size_t> {};

TEST_P(GraftelFft, Four1MatchesTheDirectTransformInBothDirections) {
  const size_t points = GetParam();
  for (int sign : {+1, -1}) {
    std::vector<float> data = random_one_based(2 * points, 7);
    std::vector<cdouble> x(points);
    for (size_t m = 0; m < points; ++m) x[m] = {data[2 * m + 1], data[2 * m + 2]};
    const std::vector<cdouble> expected = direct_dft(x, sign);
    four1(data.data(), points, sign);
    for (size_t j = 0; j < points; ++j) {
      EXPECT_NEAR(data[2 * j + 1], expected[j].real(), tolerance(points)) << "bin " << j;
      EXPECT_NEAR(data[2 * j + 2], expected[j].imag(), tolerance(points)) << "bin " << j;
    }
  }
}

TEST_P(GraftelFft, RealftForwardGivesThePackedSpectrum) {
  const size_t n = 2 * GetParam();
  std::vector<float> data = random_one_based(n, 11);
  std::vector<cdouble> x(n);
  for (size_t m = 0; m < n; ++m) x[m] = data[m + 1];
  const std::vector<cdouble> expected = direct_dft(x, +1);
  const float untouched = data[0] = 12345.0f;
  realft(data.data(), n, 1);
  EXPECT_EQ(data[0], untouched);
  EXPECT_NEAR(data[1], expected[0].real(), tolerance(n));
  EXPECT_NEAR(data[2], expected[n / 2].real(), tolerance(n));
  for (size_t j = 1; j < n / 2; ++j) {
    EXPECT_NEAR(data[2 * j + 1], expected[j].real(), tolerance(n)) << "bin " << j;
    EXPECT_NEAR(data[2 * j + 2], expected[j].imag(), tolerance(n)) << "bin " << j;
  }
}

TEST_P(GraftelFft, RealftInverseReturnsHalfNTimesTheInput) {
  const size_t n = 2 * GetParam();
  const std::vector<float> original = random_one_based(n, 13);
  std::vector<float> data = original;
  realft(data.data(), n, 1);
  realft(data.data(), n, -1);
  for (size_t i = 1; i <= n; ++i) {
    EXPECT_NEAR(data[i], original[i] * static_cast<float>(n / 2), tolerance(n)) << "position " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GraftelFft, ::testing::Values(1, 2, 4, 8, 64, 512));

}  // namespace
