#include "pulsar_profiles.h"

namespace pipeline {

namespace {

BeamProfile fold_beam(const std::vector<float> &tf, const ObservationSize &size, const FoldRequest &request) {
  PowerSeries series{tf.data(), size.samples_per_signal(), sample_time_s(size.nchan), {}};
  for (uint32_t f = 0; f < size.nchan; ++f) series.chan_mhz.push_back(channel_centre_mhz(f, size.nchan));
  BeamProfile p;
  p.bins = fold(series, request);
  p.snr = profile_snr(p.bins);
  p.peak = peak_bin(p.bins);
  return p;
}

}  // namespace

PulsarProfiles fold_tied_beams(const ObservationSize &size, const Pulsar &pulsar, const BeamformerResult &beams) {
  PulsarProfiles p;
  p.request = {pulsar.period_s, pulsar.dm, kProfileBins};
  p.on = fold_beam(beams.tied_spectra, size, p.request);
  p.off = fold_beam(beams.tied_off_spectra, size, p.request);
  return p;
}

}  // namespace pipeline
