// The synthetic pulsar's signal against the maths: the power envelope keeps
// the source's mean power, and the dispersion within a channel delays each
// frequency by the cold-plasma law (the sign and scale the tools that
// dedisperse coherently expect).
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "pulsar_signal.h"

namespace {

using cdouble = std::complex<double>;

class PulsarPower : public testing::TestWithParam<double> {};

// Over one turn the envelope averages to 1 whatever the width, so the
// source keeps its mean power; it peaks at the pulse's phase.
TEST_P(PulsarPower, AveragesToOneAndPeaksAtThePulse) {
  pipeline::Pulsar p;
  p.duty_cycle = GetParam();
  p.pulsed_fraction = 0.3;
  constexpr int kSteps = 100000;
  double sum = 0.0;
  for (int i = 0; i < kSteps; ++i) sum += pipeline::pulsar_power(p, (i + 0.5) / kSteps);
  EXPECT_NEAR(sum / kSteps, 1.0, 1e-9);
  const double peak = pipeline::pulsar_power(p, pipeline::Pulsar::kPeakPhase);
  EXPECT_GT(peak, pipeline::pulsar_power(p, pipeline::Pulsar::kPeakPhase + p.duty_cycle / 4));
  // Half the pulse's height (above the steady part) at half the width from its peak.
  const double steady = 1.0 - p.pulsed_fraction;
  EXPECT_NEAR(pipeline::pulsar_power(p, pipeline::Pulsar::kPeakPhase + p.duty_cycle / 2) - steady,
              (peak - steady) / 2, 1e-9);
  // One turn later it repeats.
  EXPECT_NEAR(pipeline::pulsar_power(p, 3.2), pipeline::pulsar_power(p, 0.2), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Widths, PulsarPower, testing::Values(0.01, 0.05, 0.2, 0.5));

// An impulse dispersed within a channel of 9.375 MHz at 1200 MHz: the part
// of its spectrum near a frequency offset arrives when the cold-plasma law
// says, relative to the channel's centre (earlier above it, later below).
TEST(DisperseWithinChannel, DelaysEachFrequencyByTheColdPlasmaLaw) {
  constexpr uint64_t n = 16384;
  constexpr double kCentre = 1200.0;
  constexpr double kBandwidth = 9.375;
  constexpr double kDm = 5.0;
  constexpr double kTsampUs = 1.0 / kBandwidth;
  constexpr uint64_t kImpulse = n / 2;
  std::vector<cdouble> data(n);
  auto *raw = reinterpret_cast<fftw_complex *>(data.data());
  const fftw_plan forward = fftw_plan_dft_1d(n, raw, raw, FFTW_FORWARD, FFTW_ESTIMATE);
  const fftw_plan backward = fftw_plan_dft_1d(n, raw, raw, FFTW_BACKWARD, FFTW_ESTIMATE);
  for (const double offset : {-4.0, -2.0, 2.0, 4.0}) {
    std::fill(data.begin(), data.end(), cdouble{});
    data[kImpulse] = 1.0;
    fftw_execute(forward);
    pipeline::disperse_within_channel(data.data(), n, kCentre, kBandwidth, kDm);
    // Keep a band of 0.4 MHz around the offset (FFTW's order: negative
    // frequencies in the upper half).
    for (uint64_t i = 0; i < n; ++i) {
      const double f = kBandwidth * (i < n / 2 ? static_cast<double>(i) : static_cast<double>(i) - n) / n;
      if (std::abs(f - offset) > 0.2) data[i] = 0.0;
    }
    fftw_execute(backward);
    uint64_t arrival = 0;
    for (uint64_t t = 0; t < n; ++t)
      if (std::abs(data[t]) > std::abs(data[arrival])) arrival = t;
    const double nu = kCentre + offset;
    const double delay_us = 4.148808e9 * kDm * (1.0 / (nu * nu) - 1.0 / (kCentre * kCentre));
    EXPECT_NEAR(static_cast<double>(arrival), kImpulse + delay_us / kTsampUs, 3.0) << "offset " << offset << " MHz";
  }
  fftw_destroy_plan(forward);
  fftw_destroy_plan(backward);
}

}  // namespace
