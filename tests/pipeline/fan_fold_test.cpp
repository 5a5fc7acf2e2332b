// The fan beams' finer power series against the fan-beam kernel's own
// spectra: the series are the same beams formed sample by sample, so each
// spectrum must equal the sum of the series values it spans, for every
// beam, channel and block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "beamformer_chain.h"
#include "observation_shape.h"
#include "synthesis.h"

namespace {

using namespace pipeline;

// One case's size; the samples per block stay at 2048 for both cases.
struct Shape {
  uint32_t nant, nchan, nblock;
};

class FanFold : public testing::TestWithParam<Shape> {};

TEST_P(FanFold, SumsToTheFanBeamSpectra) {
  const ObservationSize size = observation_shape(GetParam().nant, GetParam().nchan, 2048, GetParam().nblock);
  const SyntheticObservation o = make_synthetic(size, synthetic_metadata(size.nchan));
  BeamformerInputs inputs{o.sky.delays, std::vector<float>(size.nant, 1.0f)};
  // Gaussian noise takes the place of the synthetic voltages: only the delays and the instrument
  // come from the synthetic observation. The fixed seed repeats the same data on each run.
  std::mt19937 rng(7);
  std::normal_distribution<float> gauss(0.0f, 6.0f);
  std::vector<int8_t> tfs(size.block_bytes() * size.nblock);
  // Clamped before rounding, so the value lies in -127 to 127 and the cast to int8_t cannot
  // overflow.
  for (int8_t &v : tfs) v = static_cast<int8_t>(std::lround(std::clamp(gauss(rng), -127.0f, 127.0f)));

  const BeamformerResult r = run_beamformer(size, o.instrument, inputs, tfs, false);
  const uint64_t spectra = size.samples_per_signal() / Processing::kFanIntegration;
  const uint64_t per_spectrum = Processing::kFanIntegration / kFanFoldSamples;
  // Fatal on a mismatch, because the loops below index the finer series by this size.
  ASSERT_EQ(r.fan_fold_spectra.size(), r.fan_spectra.size() * per_spectrum);
  for (uint32_t b = 0; b < Processing::kBeams; ++b) {
    for (uint64_t s = 0; s < spectra; ++s) {
      for (uint32_t f = 0; f < size.nchan; ++f) {
        double sum = 0.0;
        // Beam runs slowest, then time, then channel. With 3 channels, beam 0, spectrum 1 and
        // channel 2, the terms start at index per_spectrum * 3 + 2 and step by 3.
        for (uint64_t k = 0; k < per_spectrum; ++k)
          sum += r.fan_fold_spectra[((b * spectra + s) * per_spectrum + k) * size.nchan + f];
        const double fan = r.fan_spectra[(b * spectra + s) * size.nchan + f];
        // The tolerance is relative, as float rounding grows with the power summed.
        ASSERT_NEAR(sum, fan, 1e-5 * fan) << "beam " << b << ", spectrum " << s << ", channel " << f;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, FanFold, testing::Values(Shape{4, 3, 2}, Shape{16, 8, 1}),
                         [](const auto &info) {
                           const Shape &s = info.param;
                           return std::to_string(s.nant) + "ant_" + std::to_string(s.nchan) + "chan_" +
                                  std::to_string(s.nblock) + "blocks";
                         });

}  // namespace
