// The calibration chain on small observations built sample by sample: the
// excision decisions it hands to the tables and plots, the totals of its
// products, and the delays of the baselines in their places.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <vector>

#include "calibration_chain.h"
#include "diagnostic_plots.h"
#include "observation_shape.h"

namespace {

using namespace pipeline;

constexpr uint32_t kWindow = Processing::kSkWindow;
using Sample = std::complex<float>;

ObservationSize small_observation() { return observation_shape(3, 2, 2048, 2); }

// Where the TFS voltages hold sample t (of the whole observation) of channel
// f and antenna a.
uint64_t byte_of(const ObservationSize &size, uint32_t f, uint32_t a, uint64_t t) {
  return (t / size.ndat) * size.block_bytes() + 2 * ((t % size.ndat * size.nchan + f) * size.nant + a);
}

// TFS voltages whose sample t of channel f and antenna a is voltage(f, a, t),
// rounded to 8-bit codes.
using Voltage = std::function<Sample(uint32_t, uint32_t, uint64_t)>;
std::vector<int8_t> voltages(const ObservationSize &size, const Voltage &voltage) {
  std::vector<int8_t> tfs(size.block_bytes() * size.nblock);
  for (uint64_t t = 0; t < size.samples_per_signal(); ++t)
    for (uint32_t f = 0; f < size.nchan; ++f)
      for (uint32_t a = 0; a < size.nant; ++a) {
        const Sample v = voltage(f, a, t);
        const uint64_t at = byte_of(size, f, a, t);
        tfs[at] = static_cast<int8_t>(std::lround(std::clamp(v.real(), -127.0f, 127.0f)));
        tfs[at + 1] = static_cast<int8_t>(std::lround(std::clamp(v.imag(), -127.0f, 127.0f)));
      }
  return tfs;
}

// Complex Gaussian noise of 6 codes per part, a series per channel and antenna.
std::vector<Sample> noise_series(const ObservationSize &size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> gauss(0.0f, 6.0f);
  std::vector<Sample> series(uint64_t{size.nchan} * size.nant * size.samples_per_signal());
  for (Sample &s : series) s = {gauss(rng), gauss(rng)};
  return series;
}

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

uint64_t flag_index(const ObservationSize &size, const CalibrationResult &cal, uint32_t f, uint32_t a, uint64_t w) {
  return (uint64_t{f} * size.nant + a) * cal.windows_per_signal + w;
}

// Noise, with a tone over window 2 of channel 0 on every antenna (constant
// power: far below the lower limit) and window 9 of channel 1 of antenna 0
// all zeros, as lost packets leave it (an estimate of 0/0: neither limit).
struct Interference {
  ObservationSize size = small_observation();
  std::vector<Sample> noise = noise_series(size, 5);
  std::vector<int8_t> tfs = voltages(size, [&](uint32_t f, uint32_t a, uint64_t t) {
    const uint64_t w = t / kWindow;
    if (f == 0 && w == 2) return std::polar(100.0f, 0.7f * static_cast<float>(t));
    if (f == 1 && a == 0 && w == 9) return Sample{};
    return noise[(uint64_t{f} * size.nant + a) * size.samples_per_signal() + t];
  });
};

TEST(CalibrationExcision, FlagsTheWindowsTheExcisionZeroedNotThoseThatWereZero) {
  const Interference in;
  const CalibrationResult cal = run_calibration(in.size, in.tfs, false);
  ASSERT_EQ(cal.windows_per_signal, in.size.samples_per_signal() / kWindow);
  ASSERT_EQ(cal.excised.size(), uint64_t{in.size.nchan} * in.size.nant * cal.windows_per_signal);
  for (uint32_t a = 0; a < in.size.nant; ++a) EXPECT_EQ(cal.excised[flag_index(in.size, cal, 0, a, 2)], 1) << a;
  EXPECT_EQ(cal.excised[flag_index(in.size, cal, 1, 0, 9)], 0);
  // Noise of this length stays within the limits: no window besides the tone's.
  uint64_t flagged = 0;
  for (uint8_t f : cal.excised) flagged += f;
  EXPECT_EQ(flagged, in.size.nant);
}

// The plotted and written waterfall after excision is the one of the
// voltages with the excised windows zeroed, without such a copy being made.
TEST(CalibrationExcision, ExcisedWaterfallIsThatOfTheZeroedVoltages) {
  const Interference in;
  const CalibrationResult cal = run_calibration(in.size, in.tfs, false);
  std::vector<int8_t> zeroed = in.tfs;
  for (uint64_t t = 0; t < in.size.samples_per_signal(); ++t)
    for (uint32_t f = 0; f < in.size.nchan; ++f)
      for (uint32_t a = 0; a < in.size.nant; ++a) {
        if (!cal.excised[flag_index(in.size, cal, f, a, t / kWindow)]) continue;
        const uint64_t at = byte_of(in.size, f, a, t);
        zeroed[at] = zeroed[at + 1] = 0;
      }
  const std::vector<float> received = antenna_waterfall(in.size, antenna_voltages(in.size, in.tfs, 0));
  const std::vector<float> want = antenna_waterfall(in.size, antenna_voltages(in.size, zeroed, 0));
  const std::vector<float> got = excised_waterfall(in.size, received, cal);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(bits(got[i]), bits(want[i])) << i;
  EXPECT_NE(got, received);
}

// The totals, summed on the device, are the blocks' products added in block
// order, bit for bit.
TEST(CalibrationProducts, TotalsAreTheBlocksAddedInOrder) {
  const Interference in;
  const CalibrationResult cal = run_calibration(in.size, in.tfs, false);
  ASSERT_EQ(cal.blocks.size(), in.size.nblock);
  Products sum = cal.blocks[0];
  for (size_t b = 1; b < cal.blocks.size(); ++b) {
    for (size_t i = 0; i < sum.ac.size(); ++i) sum.ac[i] += cal.blocks[b].ac[i];
    for (size_t i = 0; i < sum.cc.size(); ++i) sum.cc[i] += cal.blocks[b].cc[i];
  }
  ASSERT_EQ(cal.total.ac.size(), sum.ac.size());
  ASSERT_EQ(cal.total.cc.size(), sum.cc.size());
  for (size_t i = 0; i < sum.ac.size(); ++i) ASSERT_EQ(bits(cal.total.ac[i]), bits(sum.ac[i])) << i;
  for (size_t i = 0; i < sum.cc.size(); ++i) ASSERT_EQ(bits(cal.total.cc[i]), bits(sum.cc[i])) << i;
}

// Antenna 1 receives antenna 0's signal 3 samples later, antenna 2 a signal
// of its own: the delay is found on baseline (0, 1) in every channel, and the
// other two baselines find nothing above the noise.
TEST(CalibrationDelays, EachBaselineAndChannelInItsPlace) {
  const ObservationSize size = small_observation();
  const std::vector<Sample> noise = noise_series(size, 8);
  const uint64_t n = size.samples_per_signal();
  const std::vector<int8_t> tfs = voltages(size, [&](uint32_t f, uint32_t a, uint64_t t) {
    const uint64_t series = uint64_t{f} * size.nant;
    if (a == 1) return t >= 3 ? noise[series * n + t - 3] : noise[(series + 1) * n + t];
    return noise[(series + a) * n + t];
  });
  const CalibrationResult cal = run_calibration(size, tfs, false);
  ASSERT_EQ(cal.baselines.size(), 3u);
  ASSERT_EQ(cal.row_delays.size(), size.nchan * cal.baselines.size());
  for (uint32_t f = 0; f < size.nchan; ++f) {
    EXPECT_NEAR(cal.row_delays[f * 3 + 0], 3.0, 0.25) << "channel " << f;
    EXPECT_GT(cal.row_snrs[f * 3 + 0], 2.0 * cal.row_snrs[f * 3 + 1]) << "channel " << f;
    EXPECT_GT(cal.row_snrs[f * 3 + 0], 2.0 * cal.row_snrs[f * 3 + 2]) << "channel " << f;
  }
  EXPECT_NEAR(cal.baseline_delays[0], 3.0, 0.25);
}

}  // namespace
