/*
 * Supplies a synthetic run's default band and the fan-beam grid, and screens metadata and sizes.
 * Each check returns the first reason it finds, so later tests can rely on the ranges that earlier
 * ones established.
 */
#include "observation.h"

#include <algorithm>
#include <cmath>

#include "ravix_udp.h"
#include "udp_packets.h"

namespace pipeline {

namespace {

// The band spans this fraction of the lowest channel's frequency.
constexpr double kFractionalBandwidth = 0.25;

}  // namespace

ObservationMetadata synthetic_metadata(uint32_t nchan) {
  constexpr double kChannel0Mhz = 1200.0;
  ObservationMetadata m;
  m.channel0_mhz = kChannel0Mhz;
  m.channel_bw_mhz = kChannel0Mhz * kFractionalBandwidth / nchan;
  // Complex sampling at the channel's bandwidth: 32 channels are 300 / 32 = 9.375 MHz wide, giving
  // about 0.107 microseconds per sample.
  m.tsamp_s = 1e-6 / m.channel_bw_mhz;
  m.start_mjd = 60676.0;
  m.source_name = "RAVIX_SYNTH_SRC";
  m.origin = "the synthetic defaults";
  return m;
}

std::string check_metadata(const ObservationMetadata &meta, uint32_t nchan) {
  const double half = 0.5 * std::abs(meta.channel_bw_mhz);
  // A negative width puts the lowest channel last, so both ends are compared.
  const double lowest_edge = std::min(meta.channel_centre_mhz(0), meta.channel_centre_mhz(nchan - 1)) - half;
  if (!(meta.channel_bw_mhz != 0.0 && std::isfinite(meta.channel_bw_mhz)))
    return "the channel width must not be 0";
  if (!(lowest_edge > 0.0))
    return "the band must lie above 0 MHz: its lowest channel's edge is at " + std::to_string(lowest_edge) + " MHz";
  if (!(meta.tsamp_s > 0.0 && std::isfinite(meta.tsamp_s))) return "the sample time must be above 0";
  return "";
}

double beam_direction(uint32_t beam) {
  // Centres of equal cells across -1 to 1: with 24 beams they run from -0.958 to 0.958 in steps of
  // 0.083, and direction 0 falls between beams 11 and 12.
  return -1.0 + (2.0 * beam + 1.0) / Processing::kBeams;
}

uint32_t max_channels(uint32_t nant) {
  constexpr uint32_t kPayloadBytes = RAVIX_SOCK_BUFSZ - RAVIX_HEADER_BYTES;
  // The lower bound of 1 avoids a division by zero for no antennas.
  const uint32_t per_packet = std::max(1u, std::min(nant, kAntennasPerPacket));
  // Each complex sample takes 2 bytes: 16 antennas allow 7680 / 32 = 240 channels, while 4 would
  // allow 960 and are held to 255.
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
  // The limits above keep this 64-bit product far from overflow. The default sizes give 4 blocks
  // of 4 MiB.
  if (size.block_bytes() * size.nblock > kMaxHeldBytes) return "the observation must not exceed 1 GiB of voltages";
  // One product set per block and their total: a row per antenna (powers)
  // and per baseline (complex) of 64 fine channels per channel.
  const uint64_t baselines = uint64_t{size.nant} * (size.nant - 1) / 2;
  // A complex baseline value counts as two floats. By default, 5 sets of 16 + 2 * 120 rows over 32
  // * 64 fine channels take 10 MiB.
  const uint64_t product_bytes =
      (uint64_t{size.nblock} + 1) * (size.nant + 2 * baselines) * size.nchan * Processing::kFineChannels * sizeof(float);
  if (product_bytes > kMaxHeldBytes) return "the correlator products of the observation must not exceed 1 GiB";
  // Every fan beam's power over kFanFoldSamples samples, per channel, kept
  // for folding.
  const uint64_t fold_bytes =
      uint64_t{Processing::kBeams} * size.nchan * (size.samples_per_signal() / kFanFoldSamples) * sizeof(float);
  // Tested separately from the other two totals, so together they may exceed 1 GiB.
  if (fold_bytes > kMaxHeldBytes) return "the fan-beam power kept for folding must not exceed 1 GiB";
  return "";
}

}  // namespace pipeline
