// Channelisation checked against a discrete Fourier transform computed here
// in double precision.
#include "ravix_util.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

// floor(X / npt - 0.5) of the transform of one antenna's block, before the
// wrap to 8 bits.
std::vector<std::complex<double>> reference_levels(const std::vector<int8_t> &block, unsigned nant,
                                                   unsigned a, unsigned npt) {
  std::vector<std::complex<double>> levels(npt);
  for (unsigned m = 0; m < npt; ++m) {
    std::complex<double> sum = 0.0;
    for (unsigned k = 0; k < npt; ++k) {
      const int8_t *s = &block[2 * (size_t{k} * nant + a)];
      const std::complex<double> x(s[0] + 0.5, s[1] + 0.5);
      sum += x * std::polar(1.0, -2.0 * std::numbers::pi * m * k / npt);
    }
    levels[m] = sum / static_cast<double>(npt) - std::complex<double>(0.5, 0.5);
  }
  return levels;
}

int8_t wrap(double level) { return static_cast<int8_t>(static_cast<uint8_t>(static_cast<int>(std::floor(level)) & 0xff)); }

// Single and double precision may round a level lying within 1e-3 of an
// integer to either side.
void expect_code(int8_t got, double level, const std::string &where) {
  const double nearest = std::round(level);
  if (std::fabs(level - nearest) < 1e-3) {
    EXPECT_TRUE(got == wrap(nearest) || got == wrap(nearest - 1.0)) << where << " level " << level;
  } else {
    EXPECT_EQ(got, wrap(level)) << where << " level " << level;
  }
}

void expect_channelised(const std::vector<int8_t> &before, const std::vector<int8_t> &after, unsigned nant,
                        unsigned npt) {
  const size_t block_bytes = size_t{2} * nant * npt;
  for (size_t b = 0; b + block_bytes <= before.size(); b += block_bytes) {
    const std::vector<int8_t> block(before.begin() + static_cast<long>(b),
                                    before.begin() + static_cast<long>(b + block_bytes));
    for (unsigned a = 0; a < nant; ++a) {
      const auto levels = reference_levels(block, nant, a, npt);
      for (unsigned m = 0; m < npt; ++m) {
        const size_t at = b + 2 * (size_t{m} * nant + a);
        const std::string where = "block " + std::to_string(b / block_bytes) + " antenna " +
                                  std::to_string(a) + " channel " + std::to_string(m);
        expect_code(after[at], levels[m].real(), where + " real");
        expect_code(after[at + 1], levels[m].imag(), where + " imag");
      }
    }
  }
}

TEST(UtilChannelise, RandomBlocksMatchTheReferenceTransform) {
  const unsigned nant = 3, npt = 16, nblocks = 4;
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> value(-128, 127);
  std::vector<int8_t> buffer(size_t{2} * nant * npt * nblocks + 5);
  for (int8_t &b : buffer) b = static_cast<int8_t>(value(rng));
  const std::vector<int8_t> before = buffer;
  ASSERT_EQ(ravix_channelise_frame(buffer.data(), buffer.size(), nant, npt), 0);
  expect_channelised(before, buffer, nant, npt);
  for (size_t i = buffer.size() - 5; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], before[i]);
}

// The channelisation as written from its definition, one antenna at a time:
// that antenna's samples + 0.5, FFTW's single-precision transform of npt
// points, each level scaled in single precision, then floor(level - 0.5) in
// double precision, modulo 256.
std::vector<int8_t> plain_channelisation(std::vector<int8_t> buffer, unsigned nant, unsigned npt) {
  auto *in = fftwf_alloc_complex(npt);
  auto *out = fftwf_alloc_complex(npt);
  fftwf_plan plan = fftwf_plan_dft_1d(static_cast<int>(npt), in, out, FFTW_FORWARD, FFTW_ESTIMATE);
  const size_t block_bytes = size_t{2} * nant * npt;
  for (size_t b = 0; b + block_bytes <= buffer.size(); b += block_bytes) {
    for (unsigned a = 0; a < nant; ++a) {
      for (unsigned k = 0; k < npt; ++k) {
        in[k][0] = static_cast<float>(buffer[b + 2 * (size_t{k} * nant + a)]) + 0.5f;
        in[k][1] = static_cast<float>(buffer[b + 2 * (size_t{k} * nant + a) + 1]) + 0.5f;
      }
      fftwf_execute(plan);
      for (unsigned m = 0; m < npt; ++m)
        for (int part = 0; part < 2; ++part) {
          const float level = out[m][part] / static_cast<float>(npt);
          buffer[b + 2 * (size_t{m} * nant + a) + part] = wrap(static_cast<double>(level) - 0.5);
        }
    }
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
  return buffer;
}

TEST(UtilChannelise, CodesAreExactlyThoseOfThePlainTransformAndRounding) {
  // Row (4, 24, 1, 14) has a level just beyond -1.5 whose level - 0.5, in
  // single precision, rounds to the integer -2 (floor -2 instead of -3).
  // The other shapes try odd sizes, one point, power-of-two sizes (scaled
  // through the reciprocal) and blocks followed by a part block left alone.
  struct Shape {
    unsigned nant, npt, nblocks;
    uint32_t seed;
  };
  for (const Shape &shape : {Shape{4, 24, 1, 14}, Shape{1, 24, 1, 1214}, Shape{3, 7, 3, 1}, Shape{17, 100, 2, 2},
                             Shape{2, 1, 5, 3}, Shape{16, 1024, 2, 4}, Shape{5, 4096, 1, 5}, Shape{1, 1000, 3, 6}}) {
    std::mt19937 rng(shape.seed);
    std::vector<int8_t> buffer(size_t{2} * shape.nant * shape.npt * shape.nblocks + 3);
    for (int8_t &b : buffer) b = static_cast<int8_t>(rng() >> 24);
    const std::vector<int8_t> expected = plain_channelisation(buffer, shape.nant, shape.npt);
    ASSERT_EQ(ravix_channelise_frame(buffer.data(), buffer.size(), shape.nant, shape.npt), 0);
    size_t mismatches = 0;
    for (size_t i = 0; i < buffer.size(); ++i) mismatches += buffer[i] != expected[i];
    EXPECT_EQ(mismatches, 0u) << "nant " << shape.nant << " npt " << shape.npt << " seed " << shape.seed;
  }
}

size_t count_mismatches(const std::vector<int8_t> &got, const std::vector<int8_t> &expected) {
  size_t mismatches = 0;
  for (size_t i = 0; i < got.size(); ++i) mismatches += got[i] != expected[i];
  return mismatches;
}

TEST(UtilChannelise, EveryShapeGivesExactlyThePlainCodes) {
  // Antenna counts and lengths, odd and even: two antennas or more with even
  // lengths are converted in tiles (of eight antennas, then a four, a two
  // and a one where they remain: 22 ends with a four and a two, 17 with a
  // one) and the others over whole blocks; lengths that are powers of two
  // (scaled through the reciprocal) and others (divided); each with two
  // blocks and a part block left alone.
  uint32_t seed = 100;
  for (unsigned nant : {1u, 2u, 3u, 4u, 5u, 6u, 8u, 10u, 16u, 17u, 22u})
    for (unsigned npt : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 16u, 24u, 31u, 64u, 100u, 128u, 256u}) {
      std::mt19937 rng(++seed);
      std::vector<int8_t> buffer(size_t{2} * nant * npt * 2 + 2 * nant + 1);
      for (int8_t &b : buffer) b = static_cast<int8_t>(rng() >> 24);
      const std::vector<int8_t> expected = plain_channelisation(buffer, nant, npt);
      ASSERT_EQ(ravix_channelise_frame(buffer.data(), buffer.size(), nant, npt), 0);
      EXPECT_EQ(count_mismatches(buffer, expected), 0u) << "nant " << nant << " npt " << npt;
    }
}

TEST(UtilChannelise, EveryPairOfCodesThroughShortTransformsGivesThePlainCodes) {
  // Every (real, imaginary) pair of codes in turn. Transforms of 1, 2 and 4
  // points give levels that are multiples of 1/2, 1/4 and 1/8, many of them
  // exactly half-way between integers, where floor(level - 0.5) is easiest
  // to get wrong; 3 points takes the division. One antenna, and the odd
  // lengths, take the conversions over whole blocks (too short for vectors
  // with one); two, four and eight antennas the tiles of their own size with
  // even lengths, and three a tile of two and one antenna alone.
  std::vector<int8_t> pairs;
  for (int re = -128; re < 128; ++re)
    for (int im = -128; im < 128; ++im) {
      pairs.push_back(static_cast<int8_t>(re));
      pairs.push_back(static_cast<int8_t>(im));
    }
  for (unsigned nant : {1u, 2u, 3u, 4u, 8u})
    for (unsigned npt : {1u, 2u, 3u, 4u}) {
      std::vector<int8_t> buffer = pairs;
      const std::vector<int8_t> expected = plain_channelisation(buffer, nant, npt);
      ASSERT_EQ(ravix_channelise_frame(buffer.data(), buffer.size(), nant, npt), 0);
      EXPECT_EQ(count_mismatches(buffer, expected), 0u) << "nant " << nant << " npt " << npt;
    }
}

TEST(UtilChannelise, ThreadsChannelisingAtOnceGetTheirSequentialResults) {
  // Each call plans its own transform; planning from several threads at once
  // must neither crash nor change a result.
  const unsigned nant = 2, nthread = 4, rounds = 200;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> value(-128, 127);
  std::vector<std::vector<int8_t>> inputs(nthread), expected(nthread);
  for (unsigned t = 0; t < nthread; ++t) {
    const unsigned npt = 24u << t;
    inputs[t].resize(size_t{2} * nant * npt * 3);
    for (int8_t &b : inputs[t]) b = static_cast<int8_t>(value(rng));
    expected[t] = inputs[t];
    ASSERT_EQ(ravix_channelise_frame(expected[t].data(), expected[t].size(), nant, npt), 0);
  }
  std::vector<int> mismatches(nthread, 0);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < nthread; ++t)
    threads.emplace_back([&, t] {
      for (unsigned r = 0; r < rounds; ++r) {
        std::vector<int8_t> buffer = inputs[t];
        if (ravix_channelise_frame(buffer.data(), buffer.size(), nant, 24u << t) != 0 || buffer != expected[t])
          ++mismatches[t];
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(nthread, 0));
}

TEST(UtilChannelise, LevelsBeyondEightBitsWrapAround) {
  // A full-scale square wave at one frequency puts more than 127 into a
  // channel, which wraps modulo 256 rather than saturating.
  const unsigned nant = 1, npt = 8;
  std::vector<int8_t> buffer;
  for (unsigned k = 0; k < npt; ++k) {
    const double phase = 2.0 * std::numbers::pi * k / npt;
    buffer.push_back(std::cos(phase) >= 0 ? 127 : -128);
    buffer.push_back(std::sin(phase) >= 0 ? 127 : -128);
  }
  const std::vector<int8_t> before = buffer;
  double largest = 0.0;
  for (const auto &level : reference_levels(before, nant, 0, npt))
    largest = std::max({largest, std::fabs(level.real()), std::fabs(level.imag())});
  ASSERT_GT(largest, 129.0);
  ASSERT_EQ(ravix_channelise_frame(buffer.data(), buffer.size(), nant, npt), 0);
  expect_channelised(before, buffer, nant, npt);
}

TEST(UtilChannelise, ZeroBlockGivesZeroAtDcAndMinusOneElsewhere) {
  const unsigned nant = 2, npt = 32;
  std::vector<int8_t> buffer(size_t{2} * nant * npt, 0);
  ASSERT_EQ(ravix_channelise_frame(buffer.data(), buffer.size(), nant, npt), 0);
  for (unsigned m = 0; m < npt; ++m)
    for (unsigned a = 0; a < nant; ++a) {
      const int8_t expected = m == 0 ? 0 : -1;
      EXPECT_EQ(buffer[2 * (m * nant + a)], expected) << m;
      EXPECT_EQ(buffer[2 * (m * nant + a) + 1], expected) << m;
    }
}

TEST(UtilChannelise, ZeroAntennasOrPointsAreRefusedAndChangeNothing) {
  for (auto [nant, npt] : {std::pair{0u, 8u}, {2u, 0u}, {0u, 0u}}) {
    std::vector<int8_t> buffer(64, 7);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ravix_channelise_frame(buffer.data(), buffer.size(), nant, npt), -1) << nant << " " << npt;
    EXPECT_NE(testing::internal::GetCapturedStderr(), "") << nant << " " << npt;
    EXPECT_EQ(buffer, std::vector<int8_t>(64, 7)) << nant << " " << npt;
  }
}

}  // namespace
