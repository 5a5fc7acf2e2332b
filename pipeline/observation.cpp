#include "observation.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "pulsar_signal.h"

namespace pipeline {

namespace {

// Largest delay (either sign) given to an antenna: it keeps the spread of
// delays inside the fractional-delay filter and the correlator's lag range.
constexpr double kMaxDelay = 6.0;
// The band spans this fraction of the lowest channel's frequency.
constexpr double kFractionalBandwidth = 0.25;
// Antennas stand half a wavelength apart (at the lowest channel), jittered.
constexpr double kSpacing = 0.5;
constexpr double kJitter = 0.1;

}  // namespace

SkyModel make_sky_model(const ObservationSize &size) {
  std::mt19937_64 rng(size.seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  SkyModel sky;
  for (uint32_t a = 0; a < size.nant; ++a) {
    sky.delays.push_back(kMaxDelay * (2.0 * uniform(rng) - 1.0));
    sky.gains.push_back(0.8 + 0.4 * uniform(rng));
    sky.positions.push_back(kSpacing * a + kJitter * (2.0 * uniform(rng) - 1.0));
  }
  sky.source_direction = 0.7 * (2.0 * uniform(rng) - 1.0);

  const uint64_t windows = size.samples_per_signal() / Processing::kSkWindow;
  const uint32_t nburst = 3 + size.nchan / 8;
  for (uint32_t k = 0; k < nburst; ++k) {
    Burst b{};
    b.chan = static_cast<uint32_t>(uniform(rng) * size.nchan) % size.nchan;
    const uint64_t length = std::min<uint64_t>(1 + static_cast<uint64_t>(uniform(rng) * 4), windows);
    const uint64_t start = static_cast<uint64_t>(uniform(rng) * static_cast<double>(windows - length + 1));
    b.first_sample = std::min(start, windows - length) * Processing::kSkWindow;
    b.nsamples = length * Processing::kSkWindow;
    b.amplitude = static_cast<float>(20.0 + 10.0 * uniform(rng));
    b.cycles_per_sample = static_cast<float>(0.8 * uniform(rng) - 0.4);
    sky.bursts.push_back(b);
  }
  sky.pulsar = default_pulsar(size);
  return sky;
}

double channel_frequency_ratio(uint32_t chan, uint32_t nchan) {
  return 1.0 + kFractionalBandwidth * chan / nchan;
}

double channel_bandwidth_mhz(uint32_t nchan) {
  return ObservationMetadata::kLowestChannelMhz * kFractionalBandwidth / nchan;
}

double channel_centre_mhz(uint32_t chan, uint32_t nchan) {
  return ObservationMetadata::kLowestChannelMhz * channel_frequency_ratio(chan, nchan);
}

double band_centre_mhz(uint32_t nchan) {
  return channel_centre_mhz(0, nchan) + 0.5 * (nchan - 1) * channel_bandwidth_mhz(nchan);
}

double sample_time_s(uint32_t nchan) { return 1e-6 / channel_bandwidth_mhz(nchan); }

double direction_phase(const SkyModel &sky, uint32_t ant, uint32_t chan, uint32_t nchan,
                       double direction) {
  return 2.0 * std::numbers::pi * sky.positions[ant] * channel_frequency_ratio(chan, nchan) * direction;
}

double beam_direction(uint32_t beam) {
  return -1.0 + (2.0 * beam + 1.0) / Processing::kBeams;
}

std::string check_size(const ObservationSize &size) {
  if (size.nant < 2 || size.nant > 16) return "the antenna count must be 2 to 16";
  // The channel limit also keeps the count within the packet header's range.
  if (size.nchan < 1 || size.nchan > kMaxChannels)
    return "the channel count must be 1 to " + std::to_string(kMaxChannels) + ": the FT-to-TF transpose holds " +
           std::to_string(kFtToTfBytesPerChannel) + " bytes per channel in the " +
           std::to_string(kSharedBytesPerBlock / 1024) + " KiB of shared memory of a block";
  if (size.nchan * size.nant > kMaxSignals)
    return "antennas x channels must not exceed " + std::to_string(kMaxSignals) + ": the TFS-to-FST transpose holds " +
           std::to_string(kTfsToFstBytesPerSignal) + " bytes per signal in the " +
           std::to_string(kSharedBytesPerBlock / 1024) + " KiB of shared memory of a block";
  if (size.ndat < 2048 || size.ndat % 2048 != 0 || size.ndat > 65536)
    return "the block length must be a multiple of 2048, from 2048 to 65536";
  if (size.nblock < 1 || size.nblock > 256) return "the block count must be 1 to 256";
  if (size.block_bytes() * size.nblock > (uint64_t{1} << 30))
    return "the observation must not exceed 1 GiB of voltages";
  return "";
}

}  // namespace pipeline
