/*
 * Folds beam power into pulse profiles at a pulsar's period and dispersion measure. Both entry
 * points derive the same request from the pulsar and pass each beam through fold_beam, the tied
 * beams at full time resolution and the fan beams on integrated power. The tied result leaves its
 * fans empty, so the caller has to add them.
 */
#include "pulsar_profiles.h"

namespace pipeline {

namespace {

// Folds `nsamp` spectra of `integration` samples each, TF order.
BeamProfile fold_beam(const float *tf, uint64_t nsamp, uint32_t integration, const ObservationSize &size,
                      const ObservationMetadata &meta, const FoldRequest &request) {
  // The time step grows with the integration: 4 samples of 1 us make steps of 4 us.
  PowerSeries series{tf, nsamp, meta.tsamp_s * integration, {}};
  for (uint32_t f = 0; f < size.nchan; ++f) series.chan_mhz.push_back(meta.channel_centre_mhz(f));
  BeamProfile p;
  p.bins = fold(series, request);
  p.snr = profile_snr(p.bins);
  p.peak = peak_bin(p.bins);
  return p;
}

FoldRequest fold_request(const Pulsar &pulsar) { return {pulsar.period_s, pulsar.dm, kProfileBins}; }

}  // namespace

PulsarProfiles fold_tied_beams(const ObservationSize &size, const ObservationMetadata &meta, const Pulsar &pulsar,
                               const BeamformerResult &beams) {
  PulsarProfiles p;
  p.request = fold_request(pulsar);
  const uint64_t nsamp = size.samples_per_signal();
  p.on = fold_beam(beams.tied_spectra.data(), nsamp, 1, size, meta, p.request);
  p.off = fold_beam(beams.tied_off_spectra.data(), nsamp, 1, size, meta, p.request);
  return p;
}

std::vector<BeamProfile> fold_fan_beams(const ObservationSize &size, const ObservationMetadata &meta,
                                        const Pulsar &pulsar, const std::vector<float> &spectra) {
  const FoldRequest request = fold_request(pulsar);
  const uint64_t fan_nsamp = size.samples_per_signal() / kFanFoldSamples;
  std::vector<BeamProfile> fans;
  // The number of beams follows from the length of the spectra, which must hold whole beams. Each
  // signal needs at least kFanFoldSamples samples, as the step would otherwise be 0.
  for (uint64_t first = 0; first < spectra.size(); first += fan_nsamp * size.nchan)
    fans.push_back(fold_beam(&spectra[first], fan_nsamp, kFanFoldSamples, size, meta, request));
  return fans;
}

}  // namespace pipeline
