#include "pulsar_profiles.h"

namespace pipeline {

namespace {

BeamProfile fold_beam(const std::vector<float> &tf, const ObservationSize &size, const ObservationMetadata &meta,
                      const FoldRequest &request) {
  PowerSeries series{tf.data(), size.samples_per_signal(), meta.tsamp_s, {}};
  for (uint32_t f = 0; f < size.nchan; ++f) series.chan_mhz.push_back(meta.channel_centre_mhz(f));
  BeamProfile p;
  p.bins = fold(series, request);
  p.snr = profile_snr(p.bins);
  p.peak = peak_bin(p.bins);
  return p;
}

}  // namespace

PulsarProfiles fold_tied_beams(const ObservationSize &size, const ObservationMetadata &meta, const Pulsar &pulsar,
                               const BeamformerResult &beams) {
  PulsarProfiles p;
  p.request = {pulsar.period_s, pulsar.dm, kProfileBins};
  p.on = fold_beam(beams.tied_spectra, size, meta, p.request);
  p.off = fold_beam(beams.tied_off_spectra, size, meta, p.request);
  return p;
}

}  // namespace pipeline
