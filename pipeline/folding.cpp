/*
 * Folds channelised power at a pulsar's period, after taking out each channel's dispersion delay,
 * and measures how far the peak stands above the noise. The noise level and spread come from
 * medians, so that the pulse itself has little influence on them.
 */
#include "folding.h"

#include <algorithm>
#include <cmath>

namespace pipeline {

namespace {

double median(std::vector<double> v) {
  const auto middle = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), middle, v.end());
  if (v.size() % 2 == 1) return *middle;
  // After nth_element nothing before the middle exceeds it, so the largest there is the other
  // middle value: {4, 1, 3, 2} gives 0.5 * (3 + 2) = 2.5. The input must not be empty.
  return 0.5 * (*middle + *std::max_element(v.begin(), middle));
}

}  // namespace

double dispersion_delay_s(double dm, double freq_mhz) { return kDispersionConstant * dm / (freq_mhz * freq_mhz); }

std::vector<double> fold(const PowerSeries &series, const FoldRequest &request) {
  const size_t nchan = series.chan_mhz.size();
  std::vector<double> sums(request.nbins, 0.0);
  std::vector<uint64_t> counts(request.nbins, 0);
  for (size_t f = 0; f < nchan; ++f) {
    const double delay = dispersion_delay_s(request.dm, series.chan_mhz[f]);
    for (uint64_t t = 0; t < series.nsamp; ++t) {
      const double turns = (static_cast<double>(t) * series.tsamp_s - delay) / request.period_s;
      // Floor also wraps times before the delay: -0.25 turns becomes phase 0.75.
      const double phase = turns - std::floor(turns);
      // A tiny negative turn can round to phase 1.0, which would be one bin too far.
      const auto bin = std::min(static_cast<uint32_t>(phase * request.nbins), request.nbins - 1);
      sums[bin] += series.tf[t * nchan + f];
      ++counts[bin];
    }
  }
  // Bins that no sample fell into stay at zero.
  for (uint32_t b = 0; b < request.nbins; ++b)
    if (counts[b] != 0) sums[b] /= static_cast<double>(counts[b]);
  return sums;
}

double profile_snr(const std::vector<double> &profile) {
  if (profile.empty()) return 0.0;
  const double centre = median(profile);
  std::vector<double> deviations;
  for (double v : profile) deviations.push_back(std::abs(v - centre));
  const double sigma = 1.4826 * median(deviations);
  if (sigma <= 0.0) return 0.0;
  return (*std::max_element(profile.begin(), profile.end()) - centre) / sigma;
}

uint32_t peak_bin(const std::vector<double> &profile) {
  return static_cast<uint32_t>(std::max_element(profile.begin(), profile.end()) - profile.begin());
}

}  // namespace pipeline
