// The tied-array beams on and off the source and every fan beam,
// dedispersed and folded at the injected pulsar's period and dispersion
// measure.
#ifndef RAVIX_PIPELINE_PULSAR_PROFILES_H
#define RAVIX_PIPELINE_PULSAR_PROFILES_H

#include <cstdint>
#include <vector>

#include "beamformer_chain.h"
#include "folding.h"

namespace pipeline {

constexpr uint32_t kProfileBins = 64;

struct BeamProfile {
  std::vector<double> bins;  // mean power per phase bin
  double snr = 0.0;          // as profile_snr defines it
  uint32_t peak = 0;         // bin of the highest power
};

struct PulsarProfiles {
  FoldRequest request;
  BeamProfile on;   // tied beam at the source
  BeamProfile off;  // tied beam at BeamformerResult::off_direction
  // Fan beam b's, from its power over kFanFoldSamples samples: each value
  // is placed at the time of its first sample, so the pulse peaks later by
  // half that integration (under a tenth of a bin at the default sizes).
  std::vector<BeamProfile> fans;
};

// The tied beams' profiles (on, off) and the request they were folded
// with; the fan beams are folded by fold_fan_beams.
PulsarProfiles fold_tied_beams(const ObservationSize &size, const ObservationMetadata &meta, const Pulsar &pulsar,
                               const BeamformerResult &beams);

// The profiles of fan beams from their power over kFanFoldSamples samples
// (beam slowest, then integration, every channel fastest), one per beam.
std::vector<BeamProfile> fold_fan_beams(const ObservationSize &size, const ObservationMetadata &meta,
                                        const Pulsar &pulsar, const std::vector<float> &spectra);

}  // namespace pipeline

#endif
