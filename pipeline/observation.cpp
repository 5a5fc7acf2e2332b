#include "observation.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "pulsar_signal.h"
#include "ravix_udp.h"
#include "udp_packets.h"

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

uint32_t max_channels(uint32_t nant) {
  constexpr uint32_t kPayloadBytes = RAVIX_SOCK_BUFSZ - RAVIX_HEADER_BYTES;
  const uint32_t per_packet = std::max(1u, std::min(nant, kAntennasPerPacket));
  return std::min(kMaxChannels, kPayloadBytes / (2 * per_packet));
}

std::string check_size(const ObservationSize &size) {
  if (size.nant < 2 || size.nant > kMaxAntennas)
    return "the antenna count must be 2 to " + std::to_string(kMaxAntennas) +
           ": the fan-beam kernel holds 8 beams' phasors of every antenna in the 48 KiB of shared memory of a block";
  const uint32_t nchan_max = max_channels(size.nant);
  if (size.nchan < 1 || size.nchan > nchan_max)
    return "the channel count must be 1 to " + std::to_string(nchan_max) + " for " + std::to_string(size.nant) +
           " antennas: the packet header counts at most " + std::to_string(kMaxChannels) +
           " channels, and one time sample of every channel of up to " + std::to_string(kAntennasPerPacket) +
           " antennas must fit a packet";
  if (size.ndat < 2048 || size.ndat % 2048 != 0 || size.ndat > 65536)
    return "the block length must be a multiple of 2048, from 2048 to 65536";
  if (size.nblock < 1 || size.nblock > 256) return "the block count must be 1 to 256";
  if (size.block_bytes() * size.nblock > kMaxHeldBytes) return "the observation must not exceed 1 GiB of voltages";
  // One product set per block and their total: a row per antenna (powers)
  // and per baseline (complex) of 64 fine channels per channel.
  const uint64_t baselines = uint64_t{size.nant} * (size.nant - 1) / 2;
  const uint64_t product_bytes =
      (uint64_t{size.nblock} + 1) * (size.nant + 2 * baselines) * size.nchan * Processing::kFineChannels * sizeof(float);
  if (product_bytes > kMaxHeldBytes) return "the correlator products of the observation must not exceed 1 GiB";
  return "";
}

}  // namespace pipeline
