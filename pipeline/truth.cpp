/*
 * Measures how well calibration, excision and beamforming recovered the sky that was injected. The
 * bursts are expanded into a mask with the same channel, antenna, window order as cal.excised, so
 * the two can be compared entry by entry. Delays are compared after removing their mean.
 */
#include "truth.h"

#include <algorithm>
#include <cmath>

namespace pipeline {

namespace {

std::vector<uint8_t> injected_windows(const ObservationSize &size, const SkyModel &sky, uint64_t windows) {
  std::vector<uint8_t> mask(uint64_t{size.nchan} * size.nant * windows, 0);
  // Marks instead of counting, so a window covered by two bursts counts once. Bursts must lie
  // within the given number of windows.
  for (const Burst &b : sky.bursts)
    for (uint32_t a = 0; a < size.nant; ++a)
      for (uint64_t w = b.first_sample / Processing::kSkWindow; w < (b.first_sample + b.nsamples) / Processing::kSkWindow; ++w)
        mask[(uint64_t{b.chan} * size.nant + a) * windows + w] = 1;
  return mask;
}

}  // namespace

std::vector<double> relative_delays(const SkyModel &sky) {
  // Delays of 1, 2 and 6 have mean 3 and become -2, -1 and 3.
  double mean = 0.0;
  for (double d : sky.delays) mean += d;
  mean /= static_cast<double>(sky.delays.size());
  std::vector<double> rel;
  for (double d : sky.delays) rel.push_back(d - mean);
  return rel;
}

double largest_delay_error(const SkyModel &sky, const CalibrationResult &cal) {
  const std::vector<double> truth = relative_delays(sky);
  double worst = 0.0;
  for (size_t a = 0; a < truth.size(); ++a) {
    const double e = std::abs(cal.antenna_delays[a] - truth[a]);
    // std::max would drop a NaN and hide a failed solution. Infinity instead stays the worst to
    // the end.
    worst = std::isfinite(e) ? std::max(worst, e) : INFINITY;
  }
  return worst;
}

ExcisionScore score_excision(const ObservationSize &size, const SkyModel &sky, const CalibrationResult &cal) {
  const std::vector<uint8_t> injected = injected_windows(size, sky, cal.windows_per_signal);
  ExcisionScore s;
  s.total = injected.size();
  for (size_t i = 0; i < injected.size(); ++i) {
    s.injected += injected[i];
    if (cal.excised[i] && injected[i]) ++s.hits;
    if (cal.excised[i] && !injected[i]) ++s.false_alarms;
  }
  return s;
}

uint64_t excised_in_burst(const ObservationSize &size, const Burst &burst, const CalibrationResult &cal) {
  // Adds the mask entries themselves, so it relies on excised holding 0 or 1.
  uint64_t n = 0;
  for (uint32_t a = 0; a < size.nant; ++a)
    for (uint64_t w = burst.first_sample / Processing::kSkWindow;
         w < (burst.first_sample + burst.nsamples) / Processing::kSkWindow; ++w)
      n += cal.excised[(uint64_t{burst.chan} * size.nant + a) * cal.windows_per_signal + w];
  return n;
}

uint32_t brightest_beam(const BeamformerResult &beams) {
  // On a tie the first beam wins, and an empty list gives 0.
  return static_cast<uint32_t>(std::max_element(beams.beam_power.begin(), beams.beam_power.end()) -
                               beams.beam_power.begin());
}

}  // namespace pipeline
