// The beamformer chain on arrays beyond one launch's tile or scale table:
// channels go through the transposes in groups and antennas through the
// rephasing in groups of 16. Every output of a channel depends on that
// channel alone, and a scale of 0 silences an antenna as zero voltages do,
// so runs that cut the same data differently must agree bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "beamformer_chain.h"
#include "launch_groups.h"
#include "observation_shape.h"
#include "synthesis.h"

namespace {

using namespace pipeline;

std::vector<int8_t> noise(const ObservationSize &s) {
  std::mt19937 rng(s.nant * 1000 + s.nchan);
  std::normal_distribution<float> gauss(0.0f, 6.0f);
  std::vector<int8_t> tfs(s.block_bytes() * s.nblock);
  for (int8_t &v : tfs) v = static_cast<int8_t>(std::lround(std::clamp(gauss(rng), -127.0f, 127.0f)));
  return tfs;
}

struct ChainRun {
  ObservationSize size;
  Instrument instrument;
  BeamformerInputs inputs;
  std::vector<int8_t> tfs;

  BeamformerResult result() const { return run_beamformer(size, instrument, inputs, tfs, false); }
};

ChainRun synthetic_run(uint32_t nant, uint32_t nchan) {
  ChainRun r;
  r.size = observation_shape(nant, nchan);
  const SyntheticObservation o = make_synthetic(r.size, synthetic_metadata(nchan));
  r.instrument = o.instrument;
  r.inputs.antenna_delays = o.sky.delays;
  for (uint32_t a = 0; a < nant; ++a) r.inputs.scales.push_back(0.8f + 0.02f * static_cast<float>(a));
  r.tfs = noise(r.size);
  return r;
}

// Channels [first, first + count) of a run, as a run of their own.
ChainRun channel_slice(const ChainRun &whole, uint32_t first, uint32_t count) {
  ChainRun r = whole;
  r.size.nchan = count;
  r.instrument.frequency_ratios.assign(whole.instrument.frequency_ratios.begin() + first,
                                       whole.instrument.frequency_ratios.begin() + first + count);
  r.tfs.clear();
  const uint64_t frames = whole.size.samples_per_signal();
  const uint64_t row = uint64_t{2} * whole.size.nchan * whole.size.nant;
  const uint64_t part = uint64_t{2} * count * whole.size.nant;
  for (uint64_t t = 0; t < frames; ++t) {
    const auto from = whole.tfs.begin() + static_cast<int64_t>(t * row + uint64_t{2} * first * whole.size.nant);
    r.tfs.insert(r.tfs.end(), from, from + static_cast<int64_t>(part));
  }
  return r;
}

// Values of channels [first, first + count) of channel-fastest rows of
// `nchan` values (`width` values per channel entry).
template <typename T>
std::vector<T> channels_of(const std::vector<T> &rows, uint32_t nchan, uint32_t first, uint32_t count, uint32_t width) {
  std::vector<T> out;
  for (uint64_t r = 0; r < rows.size() / (uint64_t{nchan} * width); ++r) {
    const auto from = rows.begin() + static_cast<int64_t>((r * nchan + first) * width);
    out.insert(out.end(), from, from + static_cast<int64_t>(uint64_t{count} * width));
  }
  return out;
}

void expect_channels_agree(const BeamformerResult &whole, uint32_t nchan, uint32_t first, uint32_t count,
                           const BeamformerResult &slice) {
  EXPECT_EQ(channels_of(whole.tied_spectra, nchan, first, count, 1), slice.tied_spectra);
  EXPECT_EQ(channels_of(whole.tied_voltages, nchan, first, count, 2), slice.tied_voltages);
  EXPECT_EQ(channels_of(whole.antenna_sum, nchan, first, count, 2), slice.antenna_sum);
  EXPECT_EQ(channels_of(whole.fan_spectra, nchan, first, count, 1), slice.fan_spectra);
}

struct GroupedShape {
  uint32_t nant;
  uint32_t nchan;
  uint32_t boundary;  // first channel of the second launch group
};

void PrintTo(const GroupedShape &g, std::ostream *os) { *os << g.nant << " antennas x " << g.nchan << " channels"; }

class ChannelGroups : public ::testing::TestWithParam<GroupedShape> {};

// The whole run is cut into launch groups; a run of a few channels alone
// (one launch) must get what they got there: the first ones, and ones on
// both sides of the boundary between two groups.
TEST_P(ChannelGroups, GiveEachChannelWhatItGetsAlone) {
  const GroupedShape &g = GetParam();
  const ChainRun whole = synthetic_run(g.nant, g.nchan);
  ASSERT_EQ(std::min(tfs_to_fst_channels(g.nant), kFtToTfChannels), g.boundary);
  ASSERT_LE(g.boundary + 2, g.nchan);
  constexpr uint32_t kPart = 4;
  const BeamformerResult all = whole.result();
  for (uint32_t first : {0u, g.boundary - kPart / 2}) {
    SCOPED_TRACE("channels from " + std::to_string(first));
    expect_channels_agree(all, g.nchan, first, kPart, channel_slice(whole, first, kPart).result());
  }
}

// 20 x 40: TFS to FST takes 38 channels a launch; 2 x 192: FT to TF 189.
INSTANTIATE_TEST_SUITE_P(Shapes, ChannelGroups, ::testing::Values(GroupedShape{20, 40, 38}, GroupedShape{2, 192, 189}));

// 20 antennas: two antenna groups of the rephasing, 16 and 4.
TEST(BeamformerGroups, EachAntennaGroupIsScaledByItsOwnScales) {
  const ChainRun base = synthetic_run(20, 6);
  const BeamformerResult unsilenced = base.result();
  for (const bool silence_first_group : {true, false}) {
    SCOPED_TRACE(silence_first_group ? "antennas 0-15 silenced" : "antennas 16-19 silenced");
    const auto silenced = [&](uint32_t a) { return (a < kRephaseAntennas) == silence_first_group; };
    ChainRun scaled = base;  // the antennas' scales are 0
    ChainRun zeroed = base;  // their voltages are 0
    for (uint32_t a = 0; a < base.size.nant; ++a) {
      if (!silenced(a)) continue;
      scaled.inputs.scales[a] = 0.0f;
      for (uint64_t frame = 0; frame < base.size.samples_per_signal() * base.size.nchan; ++frame) {
        zeroed.tfs[2 * (frame * base.size.nant + a)] = 0;
        zeroed.tfs[2 * (frame * base.size.nant + a) + 1] = 0;
      }
    }
    const BeamformerResult s = scaled.result();
    const BeamformerResult z = zeroed.result();
    EXPECT_EQ(s.tied_spectra, z.tied_spectra);
    EXPECT_EQ(s.antenna_sum, z.antenna_sum);
    EXPECT_EQ(s.fan_spectra, z.fan_spectra);
    EXPECT_NE(s.tied_spectra, unsilenced.tied_spectra) << "silencing changed nothing";
  }
}

}  // namespace
