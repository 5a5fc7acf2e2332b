// Folding and incoherent dedispersion against pulse trains made from the
// model: a Gaussian pulse per period, delayed in each channel by the
// cold-plasma law, on exponentially distributed noise power.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "folding.h"

namespace {

using pipeline::fold;
using pipeline::FoldRequest;
using pipeline::peak_bin;
using pipeline::PowerSeries;
using pipeline::profile_snr;

constexpr uint32_t kChannels = 16;
constexpr double kTsamp = 1e-6;
constexpr double kPeriod = 733.3e-6;  // not a whole number of samples
constexpr double kDm = 0.2;           // sweeps 270 samples (a third of a turn) across the band
constexpr double kWidth = 0.01;       // pulse's standard deviation, in turns
constexpr double kAmplitude = 0.5;    // pulse's peak, in mean noise powers
constexpr uint32_t kBins = 64;

// Delay behind infinite frequency, seconds: 4.148808 ms at 1 GHz for a DM of 1.
double delay_s(double dm, double mhz) { return 4.148808e3 * dm / (mhz * mhz); }

// Phase at the middle of a bin of the profile.
double bin_centre(uint32_t bin) { return (bin + 0.5) / kBins; }

struct Train {
  std::vector<float> tf;
  std::vector<double> chan_mhz;
  uint64_t nsamp;

  PowerSeries series() const { return {tf.data(), nsamp, kTsamp, chan_mhz}; }
};

// `pulses` periods of data whose pulse peaks at phase `peak` at infinite
// frequency.
Train pulse_train(uint32_t pulses, double peak, uint64_t seed) {
  Train train;
  train.nsamp = static_cast<uint64_t>(pulses * kPeriod / kTsamp);
  for (uint32_t f = 0; f < kChannels; ++f) train.chan_mhz.push_back(1200.0 + 20.0 * f);
  std::mt19937_64 rng(seed);
  std::exponential_distribution<double> noise(1.0);
  train.tf.resize(train.nsamp * kChannels);
  for (uint64_t t = 0; t < train.nsamp; ++t)
    for (uint32_t f = 0; f < kChannels; ++f) {
      const double turns = (t * kTsamp - delay_s(kDm, train.chan_mhz[f])) / kPeriod - peak;
      const double offset = turns - std::round(turns);
      train.tf[t * kChannels + f] =
          static_cast<float>(noise(rng) + kAmplitude * std::exp(-offset * offset / (2 * kWidth * kWidth)));
    }
  return train;
}

TEST(DispersionDelay, FollowsTheColdPlasmaLaw) {
  EXPECT_NEAR(pipeline::dispersion_delay_s(1.0, 1000.0), 4.148808e-3, 1e-12);
  EXPECT_NEAR(pipeline::dispersion_delay_s(10.0, 2000.0), 1.037202e-2, 1e-9);
  EXPECT_EQ(pipeline::dispersion_delay_s(0.0, 1400.0), 0.0);
}

struct SnrCase {
  const char *name;
  std::vector<double> profile;
  double snr;
};

class ProfileSnr : public testing::TestWithParam<SnrCase> {};

TEST_P(ProfileSnr, IsPeakAboveMedianOverRobustDeviation) {
  EXPECT_NEAR(profile_snr(GetParam().profile), GetParam().snr, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    KnownProfiles, ProfileSnr,
    testing::Values(
        // median 4.5, deviations' median 2: (100 - 4.5) / (1.4826 * 2)
        SnrCase{"one_spike", {1, 2, 3, 4, 5, 6, 7, 100}, 32.2069},
        // The spike's height does not move the baseline or the deviation.
        SnrCase{"taller_spike", {1, 2, 3, 4, 5, 6, 7, 1000}, 335.7278},
        // An odd count: median 3, deviations' median 1.
        SnrCase{"odd_count", {3, 1, 4, 2, 5}, 1.3490},
        SnrCase{"flat", {2, 2, 2, 2}, 0.0}, SnrCase{"empty", {}, 0.0}),
    [](const auto &info) { return std::string(info.param.name); });

struct FoldCase {
  const char *name;
  double period_factor;  // folding period over the true one
  double dm;
  bool detected;
};

class FoldTrain : public testing::TestWithParam<FoldCase> {};

// The right period and DM gather the pulse into the bins of its phase; a
// period off by a part in 500 drifts it across the whole profile over 64
// pulses, and no dedispersion leaves it spread over a third of a turn.
TEST_P(FoldTrain, DetectsOnlyAtTheRightPeriodAndDm) {
  const FoldCase &c = GetParam();
  const Train train = pulse_train(64, bin_centre(16), 7);
  const std::vector<double> profile = fold(train.series(), {kPeriod * c.period_factor, c.dm, kBins});
  const double snr = profile_snr(profile);
  if (c.detected) {
    EXPECT_GT(snr, 30.0);
    EXPECT_EQ(peak_bin(profile), 16u);
  } else {
    EXPECT_LT(snr, 12.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FoldTrain,
                         testing::Values(FoldCase{"right_period_and_dm", 1.0, kDm, true},
                                         FoldCase{"period_too_long", 1.002, kDm, false},
                                         FoldCase{"period_too_short", 0.998, kDm, false},
                                         FoldCase{"not_dedispersed", 1.0, 0.0, false},
                                         FoldCase{"twice_the_dm", 1.0, 2 * kDm, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FoldTrain, PeakFollowsThePulsePhase) {
  for (const uint32_t bin : {0u, 6u, 33u, 63u}) {
    const std::vector<double> profile = fold(pulse_train(32, bin_centre(bin), 3).series(), {kPeriod, kDm, kBins});
    EXPECT_EQ(peak_bin(profile), bin);
  }
}

// The noise of a bin falls as the square root of the samples folded into
// it, so 16 times the pulses give about 4 times the signal-to-noise ratio.
TEST(FoldTrain, SnrGrowsAsTheRootOfThePulses) {
  double few = 0.0;
  double many = 0.0;
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    few += profile_snr(fold(pulse_train(8, 0.5, seed).series(), {kPeriod, kDm, kBins}));
    many += profile_snr(fold(pulse_train(128, 0.5, seed + 100).series(), {kPeriod, kDm, kBins}));
  }
  EXPECT_GT(many / few, 3.0);
  EXPECT_LT(many / few, 5.3);
}

TEST(FoldTrain, BinsHoldTheMeanPowerOfTheirSamples) {
  // Constant power 3 in every channel: every bin's mean is 3, whatever the
  // number of samples each one received.
  const std::vector<float> tf(1000 * 4, 3.0f);
  const PowerSeries flat{tf.data(), 1000, kTsamp, {1200, 1300, 1400, 1500}};
  for (double v : fold(flat, {kPeriod, kDm, 17})) EXPECT_DOUBLE_EQ(v, 3.0);
}

}  // namespace
