// The beamformer chain on every block: TFS to FST, fractional delays with
// the overlap carried from block to block, rephasing with per-antenna
// scales, fan beams on the direction grid, tied-array beams and the
// antenna sum.
#ifndef RAVIX_PIPELINE_BEAMFORMER_CHAIN_H
#define RAVIX_PIPELINE_BEAMFORMER_CHAIN_H

#include <cstdint>
#include <vector>

#include "instrument.h"
#include "observation.h"

namespace pipeline {

struct BeamformerInputs {
  std::vector<double> antenna_delays;  // samples, each antenna's delay to remove
  std::vector<float> scales;           // per antenna, applied by the rephasing
};

// What the chain forms is per channel; the sums over channels (the power
// per fan beam and per tied-beam sample, the tied beams' mean power) are
// taken once every channel's beams are in one place (sum_tied_beams,
// fan_beam_power).
struct BeamformerResult {
  std::vector<double> beam_power;  // per fan beam, summed over channels and time
  std::vector<float> tied_power;   // tied beam at the pointing (on source), per time sample, summed over channels
  double tied_on_power = 0.0;      // mean power per sample and channel
  double tied_off_power = 0.0;     // same for a tied beam pointed away from the source
  double off_direction = 0.0;
  std::vector<int8_t> antenna_sum;  // TF, complex 8-bit, the whole observation
  // Fan-beam power of each integration of kFanIntegration samples, per
  // channel: beam slowest, then integration, channel fastest.
  std::vector<float> fan_spectra;
  // The same beams' power over kFanFoldSamples samples: beam slowest, then
  // integration, channel fastest.
  std::vector<float> fan_fold_spectra;
  std::vector<float> tied_spectra;   // on-source tied beam's power, TF
  std::vector<float> tied_off_spectra;  // off-source tied beam's power, TF
  // On-source tied beam's voltages, TF complex 8-bit (real first), divided
  // by the square root of the antenna count and rounded.
  std::vector<int8_t> tied_voltages;
};

// The grid direction where the array (all its channels) hears the
// pointing least. The farthest direction would not do: antennas more than
// half a wavelength apart in the upper channels give it a grating lobe
// near the pointing.
double off_source_direction(const Instrument &instrument);

// Beams of the instrument's geometry; the tied beams on (at the pointing)
// and off it. `size` and `tfs` hold the instrument's channels
// first_channel ... first_channel + size.nchan - 1.
BeamformerResult run_beamformer(const ObservationSize &size, const Instrument &instrument,
                                const BeamformerInputs &inputs, const std::vector<int8_t> &tfs, bool show_progress,
                                uint32_t first_channel = 0);

// The tied beams' power per sample summed over channels, and their mean
// power, from their spectra of every channel.
void sum_tied_beams(const ObservationSize &size, BeamformerResult &beams);

// Each fan beam's power summed over channels and time, from spectra of
// `nbeams` beams (beam slowest).
std::vector<double> fan_beam_power(const std::vector<float> &spectra, uint32_t nbeams);

}  // namespace pipeline

#endif
