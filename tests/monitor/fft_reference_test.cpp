// four1 and realft against a discrete Fourier transform evaluated here in
// double precision, over every power of two from 2 to 2^16 and some other
// lengths, in both directions; and the same results at any alignment and
// from several threads at once.
//
// Tolerance: for an FFT in floating point with unit roundoff u, the error
// over all bins is bounded by ||error||_2 <= eta log2(N) ||F||_2 with
// eta about 7u (twiddle factors plus the rounding of each butterfly), and
// ||F||_2 = sqrt(N) ||x||_2 (Parseval). Every bin is held to that bound with
// a margin: 8 u log2(N) sqrt(N) ||x||_2, rounded-up log2 for other lengths.
// Relative to the size of a bin (about ||x||_2) it stays below 3e-3 up to
// N = 2^16, so a wrong sign, index, packing or scale is far outside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "graftel.h"

namespace {

using cdouble = std::complex<double>;

constexpr double kUnitRoundoff = 0x1p-24;

double tolerance(size_t n, double input_norm) {
  const double stages = std::max(1.0, std::ceil(std::log2(static_cast<double>(n))));
  return 8.0 * kUnitRoundoff * stages * std::sqrt(static_cast<double>(n)) * input_norm;
}

// exp(sign 2 pi i k / n) for k < n, each from its exact fraction.
std::vector<cdouble> roots(size_t n, int sign) {
  std::vector<cdouble> w(n);
  for (size_t k = 0; k < n; ++k)
    w[k] = std::polar(1.0, sign * 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
  return w;
}

// F_j = sum_m x_m exp(sign 2 pi i jm / n)
cdouble dft_bin(const std::vector<cdouble> &x, const std::vector<cdouble> &w, size_t j) {
  const size_t n = x.size();
  cdouble sum = 0.0;
  for (size_t m = 0; m < n; ++m) sum += x[m] * w[(j * m) % n];
  return sum;
}

// Every bin of short transforms; of long ones the edges, the middle and a
// random sample, which keeps the O(N) sums per bin affordable.
std::vector<size_t> bins_to_check(size_t count, unsigned seed) {
  std::vector<size_t> bins;
  if (count <= 512) {
    for (size_t j = 0; j < count; ++j) bins.push_back(j);
    return bins;
  }
  bins = {0, 1, 2, count / 2 - 1, count / 2, count / 2 + 1, count - 2, count - 1};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> any(0, count - 1);
  for (int i = 0; i < 40; ++i) bins.push_back(any(rng));
  return bins;
}

// One-based array of n values uniform in [-1, 1], element 0 a sentinel.
std::vector<float> random_one_based(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> data(n + 1, -7.0f);
  for (size_t i = 1; i <= n; ++i) data[i] = dist(rng);
  return data;
}

double norm(const std::vector<cdouble> &x) {
  double sum = 0.0;
  for (const cdouble &v : x) sum += std::norm(v);
  return std::sqrt(sum);
}

// Powers of two 2 .. 2^16, and lengths with factors other than 2.
std::vector<size_t> lengths() {
  std::vector<size_t> n;
  for (size_t p = 2; p <= (size_t{1} << 16); p *= 2) n.push_back(p);
  for (size_t other : {6, 10, 24, 1000, 3 * 1024}) n.push_back(other);
  return n;
}

class Four1AgainstDft : public ::testing::TestWithParam<size_t> {};

TEST_P(Four1AgainstDft, BothDirections) {
  const size_t points = GetParam();
  for (int sign : {+1, -1}) {
    std::vector<float> data = random_one_based(2 * points, static_cast<unsigned>(points) + (sign > 0));
    std::vector<cdouble> x(points);
    for (size_t m = 0; m < points; ++m) x[m] = {data[2 * m + 1], data[2 * m + 2]};
    four1(data.data(), points, sign);
    EXPECT_EQ(data[0], -7.0f);
    const std::vector<cdouble> w = roots(points, sign);
    const double tol = tolerance(points, norm(x));
    for (size_t j : bins_to_check(points, 3)) {
      const cdouble expected = dft_bin(x, w, j);
      EXPECT_NEAR(data[2 * j + 1], expected.real(), tol) << "sign " << sign << " bin " << j;
      EXPECT_NEAR(data[2 * j + 2], expected.imag(), tol) << "sign " << sign << " bin " << j;
    }
  }
}

class RealftAgainstDft : public ::testing::TestWithParam<size_t> {};

TEST_P(RealftAgainstDft, ForwardGivesThePackedSpectrumOfExpPlus) {
  const size_t n = GetParam();
  std::vector<float> data = random_one_based(n, static_cast<unsigned>(n));
  std::vector<cdouble> x(n);
  for (size_t m = 0; m < n; ++m) x[m] = data[m + 1];
  realft(data.data(), n, 1);
  EXPECT_EQ(data[0], -7.0f);
  const std::vector<cdouble> w = roots(n, +1);
  const double tol = tolerance(n, norm(x));
  for (size_t j : bins_to_check(n / 2 + 1, 5)) {
    const cdouble expected = dft_bin(x, w, j);
    if (j == 0) {
      EXPECT_NEAR(data[1], expected.real(), tol);
    } else if (j == n / 2) {
      EXPECT_NEAR(data[2], expected.real(), tol);
    } else {
      EXPECT_NEAR(data[2 * j + 1], expected.real(), tol) << "bin " << j;
      EXPECT_NEAR(data[2 * j + 2], expected.imag(), tol) << "bin " << j;
    }
  }
}

// From any packed spectrum F (F_0 at 1, F_(n/2) at 2, F_j at 2j+1, 2j+2):
// n/2 x_m = (1/2) sum over all n bins of F_j exp(-2 pi i jm/n), the bins
// above n/2 being the conjugates of those below.
TEST_P(RealftAgainstDft, InverseGivesHalfTheTransformOfExpMinus) {
  const size_t n = GetParam();
  std::vector<float> data = random_one_based(n, static_cast<unsigned>(n) + 100);
  std::vector<cdouble> spectrum(n);
  spectrum[0] = data[1];
  spectrum[n / 2] = data[2];
  for (size_t j = 1; j < n / 2; ++j) {
    spectrum[j] = {data[2 * j + 1], data[2 * j + 2]};
    spectrum[n - j] = std::conj(spectrum[j]);
  }
  realft(data.data(), n, -1);
  EXPECT_EQ(data[0], -7.0f);
  const std::vector<cdouble> w = roots(n, -1);
  const double tol = 0.5 * tolerance(n, norm(spectrum));
  for (size_t m : bins_to_check(n, 7)) {
    const cdouble expected = 0.5 * dft_bin(spectrum, w, m);
    EXPECT_NEAR(data[m + 1], expected.real(), tol) << "value " << m;
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, Four1AgainstDft, ::testing::ValuesIn(lengths()));
INSTANTIATE_TEST_SUITE_P(Lengths, RealftAgainstDft, ::testing::ValuesIn(lengths()));

// Lengths with nothing to transform: one complex point is its own
// transform; realft needs an even length of at least 2.
TEST(GraftelFftLengths, TrivialOrUnsupportedLengthsLeaveTheDataAlone) {
  struct Case {
    const char *name;
    void (*transform)(float *, uint64_t, int);
    uint64_t length;
    size_t floats;
  };
  for (const Case &c : {Case{"four1 0", four1, 0, 0}, Case{"four1 1", four1, 1, 2}, Case{"realft 0", realft, 0, 0},
                        Case{"realft 1", realft, 1, 1}, Case{"realft 7", realft, 7, 7}})
    for (int direction : {+1, -1}) {
      const std::vector<float> before = random_one_based(c.floats, 9);
      std::vector<float> data = before;
      c.transform(data.data(), c.length, direction);
      EXPECT_EQ(data, before) << c.name << " direction " << direction;
    }
}

// FFTW counts points in an int: longer transforms stop the program with a
// message before any value is read or written (the arrays here are short).
TEST(GraftelFftLengthsDeathTest, LengthsBeyondFftwsRangeStopWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<float> data(8, 1.0f);
  EXPECT_EXIT(four1(data.data(), uint64_t{1} << 31, 1), ::testing::ExitedWithCode(EXIT_FAILURE),
              "too many points for one transform: 2147483648");
  EXPECT_EXIT(realft(data.data(), uint64_t{1} << 32, -1), ::testing::ExitedWithCode(EXIT_FAILURE),
              "too many points for one transform: 4294967296");
}

// The transforms copy through an aligned work array: the caller's array may
// sit at any offset, and the results are the same bit for bit.
TEST(GraftelFftLayout, ResultsDoNotDependOnTheArraysAlignment) {
  const size_t n = 4096;
  const std::vector<float> input = random_one_based(n, 21);
  std::vector<float> first_four1, first_realft;
  std::vector<float> storage(n + 1 + 16);
  for (size_t offset = 0; offset < 16; ++offset) {
    float *data = storage.data() + offset;
    std::memcpy(data, input.data(), input.size() * sizeof(float));
    four1(data, n / 2, -1);
    std::vector<float> after_four1(data, data + n + 1);
    std::memcpy(data, input.data(), input.size() * sizeof(float));
    realft(data, n, 1);
    std::vector<float> after_realft(data, data + n + 1);
    if (offset == 0) {
      first_four1 = after_four1;
      first_realft = after_realft;
    }
    EXPECT_EQ(after_four1, first_four1) << "offset " << offset;
    EXPECT_EQ(after_realft, first_realft) << "offset " << offset;
  }
}

// Threads transforming at once, each at its own length so that they plan
// at the same time, get what one thread gets alone afterwards, bit for bit,
// in every round.
TEST(GraftelFftThreads, ConcurrentTransformsMatchSequentialOnes) {
  const unsigned nthread = 4, rounds = 50;
  auto run = [](unsigned t, std::vector<float> data) {
    const size_t n = size_t{256} << t;
    realft(data.data(), n, 1);
    four1(data.data(), n / 2, t % 2 == 0 ? 1 : -1);
    realft(data.data(), n, -1);
    return data;
  };
  std::vector<std::vector<float>> inputs;
  for (unsigned t = 0; t < nthread; ++t) inputs.push_back(random_one_based(size_t{256} << t, 30 + t));
  std::vector<std::vector<std::vector<float>>> results(nthread);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < nthread; ++t)
    threads.emplace_back([&, t] {
      for (unsigned r = 0; r < rounds; ++r) results[t].push_back(run(t, inputs[t]));
    });
  for (std::thread &thread : threads) thread.join();
  for (unsigned t = 0; t < nthread; ++t) {
    const std::vector<float> expected = run(t, inputs[t]);
    for (unsigned r = 0; r < rounds; ++r) EXPECT_EQ(results[t][r], expected) << "thread " << t << " round " << r;
  }
}

}  // namespace
