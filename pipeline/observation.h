// The observation that every stage of the pipeline shares: its sizes and
// what bounds them, the processing settings, its metadata (frequencies,
// times, source), and the sky that the synthesis injects (delays, gains,
// source direction, interference bursts, pulsar), which only the checks
// compare the stages' results against.
#ifndef RAVIX_PIPELINE_OBSERVATION_H
#define RAVIX_PIPELINE_OBSERVATION_H

#include <cstdint>
#include <string>
#include <vector>

namespace pipeline {

struct ObservationSize {
  uint32_t nant = 16;    // antennas
  uint32_t nchan = 32;   // coarse channels
  uint32_t ndat = 4096;  // time samples per block (a multiple of 2048)
  uint32_t nblock = 4;   // blocks in the observation
  uint64_t seed = 1;

  uint64_t samples_per_signal() const { return uint64_t{ndat} * nblock; }
  uint64_t block_bytes() const { return uint64_t{2} * nchan * nant * ndat; }
  // Complex samples of all antennas and channels in the whole observation.
  uint64_t total_samples() const { return uint64_t{nant} * nchan * samples_per_signal(); }
};

// Fixed processing settings, chosen to suit the default sizes.
struct Processing {
  static constexpr uint32_t kDelayTaps = 33;    // fractional delay filter length
  static constexpr uint32_t kSkWindow = 256;    // spectral-kurtosis window M
  static constexpr float kSkLower = 0.698159f;  // accepted range of the estimate
  static constexpr float kSkUpper = 1.49597f;   // for windows of 256 samples
  static constexpr uint32_t kFineChannels = 64; // FFT length of the correlator
  static constexpr uint32_t kLagOversample = 8; // zero padding of the lag rows
  static constexpr uint32_t kBeams = 24;        // fan beams on the direction grid (3 passes of 8)
  static constexpr uint32_t kFanIntegration = 1024;  // consecutive samples in one fan-beam spectrum
  static constexpr float kTargetRms = 6.0f;     // per part, after rephase scaling
};

// Consecutive samples in one value of the fan beams' finer power series,
// short enough beside a pulse period (hundreds of samples at the default
// sizes) for the pulsar to be folded in every fan beam.
constexpr uint32_t kFanFoldSamples = 8;

// Interference: a strong tone in one channel over whole excision windows.
struct Burst {
  uint32_t chan;
  uint64_t first_sample;  // a multiple of the excision window
  uint64_t nsamples;      // a multiple of the excision window
  float amplitude;        // of the tone, in 8-bit codes
  float cycles_per_sample;
};

// The source is a pulsar: its noise-like emission is modulated in power by
// a Gaussian pulse once per period and dispersed by the interstellar plasma.
// Most of the power stays unpulsed, so that the source still serves the
// delay calibration, and the pulse stays weak in each antenna's voltages,
// as a pulsar's does, so the excision does not take it for interference.
// The synthetic observation lasts milliseconds at most: make_sky_model
// scales the period to give tens of pulses, and the dispersion measure to
// sweep the band in a fraction of a turn (default_pulsar).
struct Pulsar {
  double period_s = 0.0;
  double duty_cycle = 0.05;       // full width at half maximum of the pulse, turns
  double dm = 0.0;                // dispersion measure, pc/cm^3
  double pulsed_fraction = 0.04;  // of the source's mean power
  static constexpr double kPeakPhase = 0.5;  // of the pulse at infinite frequency
};

// What the synthesis injects and only the checks compare against: the
// antennas' own delays and gains (errors of the instrument that the
// calibration must find), where the source is, the interference and the
// pulsar. The beamformer never sees it.
struct SkyModel {
  std::vector<double> delays;     // per antenna, samples (whole and fractional)
  std::vector<double> gains;      // per antenna, amplitude of the source
  double source_direction = 0.0;  // direction cosine of the source
  double noise_rms = 6.0;         // per part of the receiver noise, codes
  double source_rms = 4.5;        // per part of the source at unit gain, codes
  std::vector<Burst> bursts;
  Pulsar pulsar;
};

// What the observation is, as the headers of the files that other tools
// read say it: decided once for a run (from the input's header, the
// options, or the synthetic defaults) and given to every stage and writer
// that needs frequencies, times or the source.
struct ObservationMetadata {
  double channel0_mhz = 0.0;    // centre of channel 0
  double channel_bw_mhz = 0.0;  // channel width; negative for a lower sideband (frequency falls with the channel)
  double tsamp_s = 0.0;         // between two complex samples of a channel
  double start_mjd = 0.0;       // MJD (UTC) of the first sample
  std::string source_name;
  double src_raj = 0.0;  // right ascension as SIGPROC writes it, hhmmss.s
  double src_dej = 0.0;  // declination, ddmmss.s
  std::string origin;    // where the values came from, for the report

  double channel_centre_mhz(uint32_t chan) const { return channel0_mhz + chan * channel_bw_mhz; }
  double band_centre_mhz(uint32_t nchan) const { return channel_centre_mhz(0) + 0.5 * (nchan - 1) * channel_bw_mhz; }
};

// The synthetic observation's metadata: channel 0 centred at 1200 MHz, the
// band a quarter of that wide, upper sideband, channels complex sampled at
// their bandwidth, starting MJD 60676.0 (2025-01-01), source
// RAVIX_SYNTH_SRC at right ascension and declination 0.
ObservationMetadata synthetic_metadata(uint32_t nchan);

// Empty when the metadata describe a band that can be: every channel above
// 0 MHz, a channel width and a sample time above 0; otherwise the reason.
std::string check_metadata(const ObservationMetadata &meta, uint32_t nchan);

// Direction cosine of fan beam `beam` of the grid.
double beam_direction(uint32_t beam);

// What bounds a run (the transposes and the rephasing take channels and
// antennas in groups, so they bound nothing): the packet header describes
// at most 255 channels, and one time sample of a group of up to 16
// antennas must fit a packet's 7680 bytes of payload; the fan-beam kernel
// stages 8 beams' phasors of every antenna in a block's 48 KiB of shared
// memory; and the voltages and the correlator products of the observation
// are held in memory, at most 1 GiB each.
constexpr uint32_t kMaxAntennas = 736;
constexpr uint32_t kMaxChannels = 255;
constexpr uint64_t kMaxHeldBytes = uint64_t{1} << 30;

// The largest channel count for `nant` antennas.
uint32_t max_channels(uint32_t nant);

// Checks the sizes against what the stages support; returns an empty
// string when they are usable, otherwise the reason.
std::string check_size(const ObservationSize &size);

}  // namespace pipeline

#endif
